#!/usr/bin/env python3
"""Reads a Prometheus text exposition on standard input with the reference parser of
prometheus_client and writes every sample as JSON (exit 3 when the parser is not installed)."""
import json
import sys

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    print("prometheus_client is not installed (Debian: python3-prometheus-client)")
    sys.exit(3)

samples = []
for family in text_string_to_metric_families(sys.stdin.read()):
    for s in family.samples:
        samples.append({"family": family.name, "type": family.type, "help": family.documentation,
                        "name": s.name, "labels": s.labels, "value": s.value})
json.dump(samples, sys.stdout)
