# The rows mariadb -B -N prints on stdin as the page sends them:
#   grid_rows.py ARGS: export_grid's arguments, every row, to ARGS;
#   grid_rows.py START PARTS N: export_file_start's arguments (no path) to
#   START, and the rows N to a line (one export_file_rows part each) to PARTS.
import json, sys

cols = ["id", "big", "ratio", "name", "city", "note", "made", "flag", "score", "empty"]
ints = {0, 1, 7, 8, 9}
head = '"columns":' + json.dumps([{"name": c, "data_type": None} for c in cols])
tail = '"format":"csv","options":{},"dbType":"mysql"'


def rows():
    for line in sys.stdin:
        cells = line.rstrip("\n").split("\t")
        yield json.dumps([None if v == "NULL" else int(v) if i in ints else v for i, v in enumerate(cells)],
                         ensure_ascii=False)


if len(sys.argv) == 2:
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write("{" + head + ',"rows":[' + ",".join(rows()) + "]," + tail + "}")
else:
    per = int(sys.argv[3])
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write("{" + head + "," + tail + "}")
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        part = []
        for row in rows():
            part.append(row)
            if len(part) == per:
                out.write("[" + ",".join(part) + "]\n")
                part = []
        if part:
            out.write("[" + ",".join(part) + "]\n")
