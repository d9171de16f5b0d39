#!/usr/bin/env python3
# A host program configuring the reader over kxreader's host port: raw
# commands ("++++" and a command, CR) answered in XML, an error line for a
# failed command, a new baud rate taken at once, and raw commands without
# the prefix once they are enabled.
import sys
import time

import serial


def expect(port, command, answer, timeout=20.0):
    port.write(command + b"\r")
    port.flush()
    got = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end and not got.endswith(answer):
        got += port.read(port.in_waiting or 1)
    assert got == answer, (command, got, answer)


port = serial.Serial(sys.argv[1], baudrate=115200, timeout=0.2)
time.sleep(0.3)
port.reset_input_buffer()
expect(port, b"++++RDFWGMJ,MN", b'<RD><FW MJ="1" MN="11" /></RD>')
expect(port, b"++++RDFWGXX", b"Cmd err (-6) - RDFWGXX\r\n<RD><FW /></RD>")
port.write(b"++++RDFBPVB2\r")
time.sleep(0.5)
expect(port, b"++++CMSEPBA0",
       b'Cmd err (-6) - CMSEPBA0\r\n<Response Val="-6" Description="INVAL" />')
expect(port, b"++++CMSEPBA9600", b'<Response Val="0" Description="none" />')
port.baudrate = 9600
time.sleep(0.5)
expect(port, b"++++RDFWGVS", b'<RD><FW VS="1.11.7" /></RD>')
expect(port, b"++++FWCMPOR1", b'<Response Val="0" Description="none" />')
expect(port, b"RDFWGVS", b'<RD><FW VS="1.11.7" /></RD>')
port.close()
print("configured", sys.argv[1])
