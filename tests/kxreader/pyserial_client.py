#!/usr/bin/env python3
# Opens kxreader's host port as a host program would, at 115200 8N1, checks
# the line settings, types a line and closes the port.
import sys

import serial

port = serial.Serial(sys.argv[1], baudrate=115200, bytesize=serial.EIGHTBITS,
                     parity=serial.PARITY_NONE, stopbits=serial.STOPBITS_ONE, timeout=1)
settings = port.get_settings()
assert settings["baudrate"] == 115200, settings
assert settings["bytesize"] == 8 and settings["parity"] == "N" and settings["stopbits"] == 1
port.write(sys.argv[2].encode() + b"\r\n")
port.flush()
port.close()
print("opened", sys.argv[1])
