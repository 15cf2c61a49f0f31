#!/usr/bin/env python3
"""xml.etree.ElementTree.iterparse and lxml.etree.iterparse building the same records as the
XML reader: one dict per repeated element, its attributes and its children's texts."""
import os
import resource
import sys
import time


def run(name, iterparse, path, tag):
    start = time.perf_counter()
    records = 0
    properties = 0
    context = iterparse(path, events=("start", "end"))
    root = None
    for event, elem in context:
        if root is None and event == "start":
            root = elem
        if event != "end" or elem.tag != tag:
            continue
        record = dict(elem.attrib)
        for child in elem:
            record[child.tag] = (child.text or "").strip()
        records += 1
        properties += len(record)
        elem.clear()
        root.clear()  # keeps memory flat: finished records are dropped from the tree
    seconds = time.perf_counter() - start
    mb = os.path.getsize(path) / 1e6
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"{name:<28} {mb / seconds:8.1f} MB/s  {records:10d} records  {seconds:8.2f} s  peak RSS {rss:7.1f} MiB")


def main():
    path, which = sys.argv[1], sys.argv[2]
    tag = sys.argv[3] if len(sys.argv) > 3 else "record"
    if which == "etree":
        import xml.etree.ElementTree as ET
        run("Python ElementTree iterparse", ET.iterparse, path, tag)
    else:
        from lxml import etree
        run("lxml iterparse", etree.iterparse, path, tag)


if __name__ == "__main__":
    main()
