#!/usr/bin/env python3
"""Pages per second of Jinja2 (compiled template) on the results page that
interp_bench renders: a header with five values, 50 rows of five fields (two
of them HTML-escaped), one condition a row, and a footer."""
import sys
import time

try:
    import jinja2
except ImportError:
    print("jinja2_results: python3-jinja2 is not installed", file=sys.stderr)
    sys.exit(1)

TEMPLATE = """<html><head><title>{{ title }}</title></head><body>
<h1>Results for {{ query|e }}</h1>
<p>{{ count }} documents, page {{ pageNo }} of {{ pages }}</p>
<table>
{% for r in rows %}<tr><td>{{ r.rank }}</td><td><a href="{{ r.url }}">{{ r.name|e }}</a></td><td>{{ r.size }}</td><td>{{ r.summary|e }}</td>
{% if r.score > 50 %} <td class="good">{{ r.score }}</td>
{% endif %}</tr>
{% endfor %}</table>
<p>Made by RorAro</p></body></html>
"""

rows = [{"rank": r + 1, "url": "/doc?rank=%d" % r, "name": "Document <%d> & notes" % r,
         "size": 1000 + r * 37, "summary": "A summary with \"quotes\" & <tags> of row %d" % r,
         "score": (r * 7) % 100} for r in range(50)]
values = dict(title="Search", query="a <b> c", count=1234, pageNo=2, pages=25, rows=rows)
template = jinja2.Environment(autoescape=False).from_string(TEMPLATE)

seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
pages = 0
start = time.perf_counter()
while time.perf_counter() - start < seconds:
    for _ in range(100):
        template.render(values)
    pages += 100
elapsed = time.perf_counter() - start
print("%.0f" % (pages / elapsed))
