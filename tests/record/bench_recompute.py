#!/usr/bin/env python3
"""Recomputes a bench CSV's P = vin*iin and E = integral(P)/3600 from the CSV's own values.

Usage: bench_recompute.py FILE.csv
Prints one line per disagreement and a last line "rows N numeric_p M"; exits 1 on any disagreement.
Inputs are taken in base units (the unit's SI prefix applied); the integral is the trapezoid over
consecutive samples whose P is a number, over elapsed_s, and is blank where P is blank.
"""
import csv
import sys

PREFIX = {"p": 1e-12, "n": 1e-9, "u": 1e-6, "m": 1e-3, "k": 1e3, "M": 1e6, "G": 1e9}


def base(value, unit):
    if value == "":
        return None
    v = float(value)
    if len(unit) > 1 and unit[0] in PREFIX:
        v *= PREFIX[unit[0]]
    return v


def printed(x):
    return "" if x is None else "%.10g" % x


def main():
    rows = list(csv.DictReader(open(sys.argv[1], newline="")))
    bad = 0
    integral = 0.0
    last = None  # (t, p) of the last sample with a number
    numeric = 0
    for r in rows:
        vin = base(r["vin_main_value"], r["vin_main_unit"])
        iin = base(r["iin_main_value"], r["iin_main_unit"])
        t = float(r["elapsed_s"])
        p = None if vin is None or iin is None else vin * iin
        if p is None:
            e = None
            last = None
        else:
            numeric += 1
            if last is not None:
                integral += (last[1] + p) / 2 * (t - last[0])
            last = (t, p)
            e = integral / 3600
        for name, want in (("P", p), ("E", e)):
            if r[name] != printed(want):
                print("sample %s: %s is %r, recomputed %r" % (r["sample"], name, r[name], printed(want)))
                bad += 1
    print("rows %d numeric_p %d" % (len(rows), numeric))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
