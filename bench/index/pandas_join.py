# pandas_join.py DIR: time read_csv of both files and an inner merge on id (load included).
import sys
import time

import pandas as pd

d = sys.argv[1]
t = time.perf_counter()
lookup = pd.read_csv(d + "/lookup.csv")
main = pd.read_csv(d + "/main.csv")
joined = main.merge(lookup, on="id", how="inner")
print("pandas_join_seconds %.3f" % (time.perf_counter() - t))
print("pandas_join_rows %d" % len(joined))
