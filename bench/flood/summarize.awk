# Medians and ranges of bench/flood/run.sh's or open-loop.sh's output, one line per scenario,
# with each Zembrik TCP rate divided by the bare loop's rate of the same round and scenario
# (Zembrik builds may be named zembrik-SOMETHING to tell them apart).
#
#   awk -f bench/flood/summarize.awk flood.txt

function sortvalues(list, n,    i, j, t) {
    for (i = 2; i <= n; i++) {
        for (j = i; j > 1 && list[j - 1] > list[j]; j--) {
            t = list[j]; list[j] = list[j - 1]; list[j - 1] = t
        }
    }
}

# "median (min to max)" of the values kept under key and metric.
function spread(key, metric,    n, i, list) {
    n = count[key, metric]
    if (n == 0) {
        return "-"
    }
    for (i = 1; i <= n; i++) {
        list[i] = value[key, metric, i] + 0
    }
    sortvalues(list, n)
    return sprintf("%g (%g to %g)", list[int((n + 1) / 2)], list[1], list[n])
}

function keep(key, metric, v) {
    value[key, metric, ++count[key, metric]] = v
    if (!((key, metric) in seen)) {
        seen[key, metric] = 1
        metrics[key] = metrics[key] " " metric
    }
}

/^round / {
    round = $2
    print
    next
}

# A line is pairs of a name and its value; the first pairs name the scenario.
$1 == "target" || $1 == "build" {
    delete field
    for (i = 1; i + 1 <= NF; i += 2) {
        field[$i] = $(i + 1)
    }
    if ($1 == "target") {
        key = field["target"] " " field["mode"] " c=" field["concurrency"] " n=" field["sent"]
        rate[round, key] = field["rate"]
        first = 7
    } else {
        key = "zembrik " field["mode"] " n=" ("sent" in field ? field["sent"] : field["later"])
        first = 5
    }
    for (i = first; i + 1 <= NF; i += 2) {
        keep(key, $i, $(i + 1))
    }
}

!(key in order) && ($1 == "target" || $1 == "build") {
    order[key] = ++keys
    names[keys] = key
}

END {
    for (k in rate) {
        split(k, part, SUBSEP)
        if (part[2] ~ /^zembrik[^ ]* (tcp|open)/) {
            bare = part[2]
            sub(/^zembrik[^ ]*/, "bare", bare)
            if ((part[1], bare) in rate && rate[part[1], bare] > 0) {
                keep(part[2], "of_bare", sprintf("%.2f", rate[k] / rate[part[1], bare]))
            }
        }
    }
    for (i = 1; i <= keys; i++) {
        key = names[i]
        print key
        n = split(metrics[key], list, " ")
        for (j = 1; j <= n; j++) {
            printf "    %-16s %s\n", list[j], spread(key, list[j])
        }
    }
}
