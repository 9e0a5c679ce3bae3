#!/usr/bin/env python3
# An independent reading of measurement formulas in exact arithmetic, for the
# differential test of the formula reader. Reads a JSON list of formula texts
# on stdin and writes one answer per formula: the exact sum before rounding
# as "numerator/denominator", or null when the formula is unusable.
#
# Every run of digits and points becomes an exact Fraction, and Python's own
# expression grammar (same precedence, signs binding tighter than products)
# evaluates the line with no builtins at hand.

import json
import math
import re
import sys
from fractions import Fraction

# The white space of JavaScript's \s, which the reader removes.
JS_SPACE = "\t\n\v\f\r \u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000\ufeff"
ALPHABET = re.compile(r"^[0-9.+\-*/()]*$")
NUMBER_RUN = re.compile(r"[0-9.]+")


def finite(value):
    try:
        return math.isfinite(float(value))
    except OverflowError:
        return False


def number(run):
    value = Fraction(run)
    if not finite(value):
        raise ValueError("not a double")
    return value


def line_value(text):
    text = text.replace(",", ".")
    text = "".join(c for c in text if c not in JS_SPACE)
    if text == "":
        return Fraction(0)
    if not ALPHABET.match(text) or "**" in text or "//" in text:
        return None
    source = NUMBER_RUN.sub(lambda m: 'F("%s")' % m.group(0), text)
    try:
        value = eval(source, {"__builtins__": {}}, {"F": number})
    except Exception:
        return None
    if not isinstance(value, Fraction) or not finite(value):
        return None
    return value


def formula_value(formula):
    total = Fraction(0)
    for raw in formula.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        line = raw.strip(JS_SPACE)
        if line == "":
            continue
        if ":" in line:
            line = line.split(":", 1)[1].strip(JS_SPACE)
        if line == "":
            continue
        value = line_value(line)
        if value is None:
            return None
        total += value
    return total


def main():
    answers = []
    for formula in json.load(sys.stdin):
        value = formula_value(formula)
        answers.append(None if value is None else "%d/%d" % (value.numerator, value.denominator))
    json.dump(answers, sys.stdout)


if __name__ == "__main__":
    main()
