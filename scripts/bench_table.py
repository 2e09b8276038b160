#!/usr/bin/env python3
"""The rows of scripts/bench's table for google-benchmark programs, from their JSON output.

    bench_table.py PROGRAM=FILE.json ...

Each case of ours is a row: its fastest run (or its "min" aggregate where a program reports
aggregates only) beside its peer's, and ours / peer. Peer cases are rows of no one's: they
stand beside the cases they are paired with in PEERS below, or, for a case named BM_cv_... or
BM_Eigen_... that PEERS does not name, beside every case of its program whose arguments are
the same as the peer's or begin with them. A case that counts "lib_ms" timed the library it
wraps in turn with itself; that is its peer. Failed or skipped runs (a peer not installed)
are left out.
"""
import json
import re
import sys

# Our function: its peers as (function, arguments from ours' arguments, name in the table).
# "{}" stands for ours' arguments; a peer whose arguments are a prefix of ours' matches too.
PEERS = {
    "BM_MX_invert": [("BM_Eigen_invert4", "", "Eigen")],
    "BM_MXN_invert": [("BM_Eigen_invert", "{}", "Eigen")],
    "BM_MXN_invert_d": [("BM_Eigen_invert", "{}", "Eigen")],
    "BM_MXN_pseudo_inverse": [("BM_Eigen_pseudo_inverse", "{}", "Eigen")],
    "BM_RAS_transform": [("BM_cv_warpAffine_lanczos4", "{}", "OpenCV LANCZOS4")],
    "BM_RAS_transform_bilinear": [("BM_cv_warpAffine_linear", "{}", "OpenCV INTER_LINEAR")],
    "BM_correlate_point": [("BM_cv_matchTemplate", "{}", "OpenCV matchTemplate")],
    # The camera solves beside solvePnP on the camera's data, the object solve on the object's.
    "BM_solve_camera_near": [("BM_cv_solvePnP_camera", "{}", "OpenCV solvePnP")],
    "BM_solve_camera_off": [("BM_cv_solvePnP_camera", "{}", "OpenCV solvePnP")],
    "BM_solve_camera_zero": [("BM_cv_solvePnP_camera", "{}", "OpenCV solvePnP")],
    "BM_solve_camera_pnp": [("BM_cv_solvePnP_camera", "{}", "OpenCV solvePnP")],
    "BM_solve_object": [("BM_cv_solvePnP_object", "{}", "OpenCV solvePnP")],
    # libtiff's and libjpeg's own decoding is timed in turn with the reader (the wrapper
    # cases' "lib_ms"): a fastest run of each taken at different moments would pair noise.
    "read_file": [
        ("oiio_py", "{}", "OpenImageIO python"),
        ("peer", "oiiotool_{}", "oiiotool"),
        ("peer", "convert_{}", "convert"),
    ],
}
FALLBACK_PEERS = {"BM_cv_": "OpenCV", "BM_Eigen_": "Eigen"}
# Parts of a run's name that say how it was run, not what it runs.
RUN_SETTINGS = re.compile(r"^(real_time|manual_time|process_time|(iterations|repeats|threads|min_time|min_warmup_time):.*)$")
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def case_of(run):
    """(function, arguments) of a run, without its run settings."""
    parts = [p for p in run["run_name"].split("/") if not RUN_SETTINGS.match(p)]
    return parts[0], "/".join(parts[1:])


def fastest(program, path):
    """Every case of one program in its order: (function, arguments) -> its fastest times."""
    with open(path) as f:
        runs = json.load(f).get("benchmarks", [])
    cases, order = {}, {}
    for run in runs:
        if run.get("error_occurred") or run.get("skipped"):
            continue
        wanted = run["run_type"] == "iteration" or run.get("aggregate_name") == "min"
        if not wanted:
            continue
        key = case_of(run)
        scale = TO_MS.get(run.get("time_unit", "ns"), 1e-6)
        best = cases.setdefault(key, {"ms": float("inf"), "lib_ms": float("inf")})
        best["ms"] = min(best["ms"], run["real_time"] * scale)
        if "lib_ms" in run:
            best["lib_ms"] = min(best["lib_ms"], run["lib_ms"])
        order.setdefault(key, (run.get("family_index", 0), run.get("per_family_instance_index", 0)))
    return [(key, cases[key]) for key in sorted(cases, key=lambda k: order[k])]


def show(ms):
    if ms >= 1:
        return "%9.1f ms" % ms
    if ms >= 1e-3:
        return "%9.2f us" % (ms * 1e3)
    return "%9.1f ns" % (ms * 1e6)


def matches(peer_args, ours_args):
    return peer_args == ours_args or ours_args.startswith(peer_args + "/") or peer_args == ""


def rows(program, cases):
    times = dict(cases)
    named_peers = {p[0] for peers in PEERS.values() for p in peers}

    def fallback(function):
        return next((name for prefix, name in FALLBACK_PEERS.items() if function.startswith(prefix)), None)

    out = []
    for (function, args), t in cases:
        if function in named_peers or fallback(function):
            continue
        peers = []
        for peer_function, template, name in PEERS.get(function, []):
            wanted = template.format(args)
            for (f, a), p in cases:
                if f == peer_function and (a == wanted if template != "{}" else matches(a, args)):
                    peers.append((name, p["ms"]))
        if function not in PEERS:
            for (f, a), p in cases:
                name = fallback(f)
                if name and f not in named_peers and matches(a, args):
                    peers.append((name + " " + f.split("_", 2)[2], p["ms"]))
        if t["lib_ms"] != float("inf"):
            peers.append(("its library, in turn", t["lib_ms"]))
        label = re.sub(r"^BM_", "", function) + ("/" + args if args else "")
        what = "%s: %s" % (re.sub(r"_bench$", "", program), label)
        if not peers:
            out.append("%-44s %s %12s  %-22s" % (what, show(t["ms"]), "-", "-"))
        for name, ms in peers:
            out.append("%-44s %s %s  %-22s %5.2fx" % (what, show(t["ms"]), show(ms), name[:22], t["ms"] / ms))
    return out


def main(argv):
    for item in argv[1:]:
        program, _, path = item.partition("=")
        try:
            cases = fastest(program, path)
        except (OSError, ValueError) as e:
            print("%-44s (no results: %s)" % (program, e))
            continue
        for row in rows(program, cases):
            print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
