#!/usr/bin/env python3
"""Expected cents of document-total cases, by Python's decimal arithmetic.

Reads a JSON list of {"name", "items": [{"quantity", "unitPrice"}], "vatRate"}
on standard input and writes the same cases with lineCents, netCents,
vatCents and grossCents, ready for tests/contract/money_cases.json. Each
number is taken by its shortest decimal text, as the table's rules say.

    python3 scripts/money-case-oracle.py < cases.json
"""
import json
import sys
from decimal import ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 200


def decimal_of(value):
    return Decimal(0) if value is None else Decimal(repr(float(value)) if isinstance(value, float) else str(value))


def whole(value):
    return int(value.quantize(Decimal(1), rounding=ROUND_HALF_UP))


def totals(case):
    lines = [whole(decimal_of(i.get("quantity")) * decimal_of(i.get("unitPrice")) * 100) for i in case["items"]]
    net = sum(lines)
    vat = whole(Decimal(net) * decimal_of(case.get("vatRate")) / 100)
    return {**case, "lineCents": lines, "netCents": net, "vatCents": vat, "grossCents": net + vat}


json.dump([totals(case) for case in json.load(sys.stdin)], sys.stdout, ensure_ascii=False, indent=2)
sys.stdout.write("\n")
