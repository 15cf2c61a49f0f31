#!/usr/bin/env python3
"""Seconds from starting a command to the first byte on its standard output (a pipe); the rest
of the output is read and dropped. Usage: first_row.py COMMAND [ARG...]"""
import os
import subprocess
import sys
import time

start = time.perf_counter()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, bufsize=0)
first = p.stdout.read(1)
seconds = time.perf_counter() - start
while p.stdout.read(1 << 20):
    pass
if p.wait() != 0 or not first:
    sys.exit("the command failed or wrote nothing")
print(f"{seconds:.4f}")
