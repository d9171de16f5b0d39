#!/usr/bin/env python3
# A host program on kxreader's USB port (a CDC or virtual COM device as a
# serial port): raw commands that make the reader read once and send the
# data with a prefix and CR LF, the decoded text read back, then a new line
# setting that the port passes to the device.
import sys
import time

import serial

port = serial.Serial(sys.argv[1], baudrate=115200, timeout=0.2)
port.reset_input_buffer()
port.write(b"++++VZOPPPXA=,SX/0D/0A\r")
port.flush()
time.sleep(0.3)
port.write(b"++++VZOPPMD9\r")
port.flush()
got = b""
end = time.monotonic() + 60.0
while time.monotonic() < end and b"A=ABC123\r\n" not in got:
    got += port.read(port.in_waiting or 1)
assert b"A=ABC123\r\n" in got, got
port.baudrate = 9600
time.sleep(1.0)
port.close()
print("read", got.decode("latin-1").strip())
