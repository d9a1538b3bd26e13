#!/usr/bin/env python3
"""Where our machine's host instructions go, handler by handler, for one program of this folder.

    bench/script/handlers.py BUILD NAME [--sync] [--per N] [--lines REGION,...] [--keep FILE]

BUILD is a build folder made with line tables (-O2 -g -DNDEBUG gives the same code, and so the same
counts, as the plain -O2 build), holding vael-script and bench/bench_script_vs_lua. NAME.vs runs under
callgrind as callgrind.sh runs it (frames: inside CScriptVm::Run; --sync: inside CScriptVm::CallFunction),
with --dump-instr=yes. Every instruction's count is then given to the region of source it comes from: the
line of the function it lies in (not of a function inlined there) decides, and the regions of
ScriptVmExec.cpp are its handlers (VM_CASE), its named labels (slow, out, ret_body, ...) and the loop
runner's operations (K...); elsewhere a function is one region. Counts are divided by N (--per: the
iterations or calls, so that the figures are per iteration). Then each handler's and loop operation's
entries per N: how often its first instruction ran, found through the label tables of the dispatch loops.

The totals are exact; the split between neighbouring regions is close but not exact: the compiler merges
identical tails of handlers and gives them the line of one of them. --lines shows the lines of the named
regions. --keep FILE keeps callgrind's output.
"""
import argparse
import bisect
import collections
import os
import re
import signal
import subprocess
import sys
import tempfile

HANDLERS = ("Slow Mov Add Sub Mul Arith Unary Jmp Jump Push Pop Call Ret CompareBranch PairOp PushPop PushPopOp "
            "PopPairOp PairMov PopMov PushPairOp JmpCompare PushCall PopRet Resume CallHost Concat PairCall "
            "PairCallPre PairCallPost PairOpLocals CompareLocal PushPopOpAt PairCallLocal PreCallLocal PushPairOpAt "
            "PushPairOpLocal PushUnary CompareFlag LogicFlag NotFlag").split()  # the order of VmHandler
LOOP_KINDS = ("KCondE KUpdate KTest KCopyAny KStore KPairSet KJump KBranch KAdd KSub KMov KCopy KCondNE KCondG "
              "KCondL KCondGE KCondLE KCondAny KPush KPop KMovAny KArith KPairPush KPushPairOp KPopPairOp "
              "KPopMovAny KPairPushMul KPairPushMod KPushPairOpMul KPushPairOpMod KExit KStorePlaces KPushUnary "
              "KPushCond KPopCond KCompareFlag0 KCompareFlag1 KCompareFlag2 KLogic KLogicTest KNot KNotTest "
              "KCompareLogic0 KCompareLogic1 KCompareLogic2 KCompareLogicTest0 KCompareLogicTest1 "
              "KCompareLogicTest2").split()  # kinds[]


def run_callgrind(build, here, name, sync, out):
    if sync:
        cmd = ["valgrind", "--tool=callgrind", "--dump-instr=yes", f"--callgrind-out-file={out}",
               "--toggle-collect=CScriptVm::CallFunction(*", f"{build}/bench/bench_script_vs_lua", "-n", "1", "-s",
               "-d", here, name]
        binary = f"{build}/bench/bench_script_vs_lua"
    else:
        with open(f"{here}/{name}.vs") as f:
            hosts = sum(1 for line in f if line.startswith("host "))
        if hosts > 1:  # only the bench program has the other host functions
            prog = [f"{build}/bench/bench_script_vs_lua", "-n", "1", "-d", here, name]
        else:
            prog = [f"{build}/vael-script", f"{here}/{name}.vs"]
        cmd = ["valgrind", "--tool=callgrind", "--dump-instr=yes", f"--callgrind-out-file={out}",
               "--toggle-collect=CScriptVm::Run(int)"] + prog
        binary = prog[0]
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return binary


def self_costs(path, object_path):
    """Per instruction address of object_path: its self count (calls' inclusive lines are skipped)."""
    names = {}
    positions = ["line"]
    costs = collections.Counter()
    current_object = object_name = None
    address = 0
    after_calls = False

    def name(kind, text):
        m = re.match(r"\((\d+)\)(?: (.*))?", text)
        if not m:
            return text
        table = names.setdefault(kind, {})
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1))

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("positions:"):
                positions = line.split()[1:]
            elif line.startswith("ob="):
                current_object = name("ob", line[3:])
            elif line.startswith("fn="):
                object_name = current_object
            elif line.startswith("cob="):
                name("ob", line[4:])
            elif line.startswith("calls="):
                after_calls = True
            elif line[0].isdigit() or line[0] in "+-*":
                if positions[0] != "instr":
                    sys.exit("callgrind's output has no instruction addresses (--dump-instr=yes)")
                parts = line.split()
                token = parts[0]
                # Absolute addresses are hex; relative ones decimal.
                if token.startswith("0x"):
                    address = int(token, 16)
                elif token[0] == "+":
                    address += int(token[1:])
                elif token[0] == "-":
                    address -= int(token[1:])
                cost = int(parts[len(positions)]) if len(parts) > len(positions) else 0
                if after_calls:
                    after_calls = False
                    continue
                if object_name is not None and os.path.realpath(object_name) == os.path.realpath(object_path):
                    costs[address] += cost
                else:
                    costs[None] += cost
    return costs


MARKERS = [r"^(?:\S.*?\b)?(?:CScriptVm::)?(?:RunSlice|VmRunLoop|VmRunPlainLoop)(\()", r"VM_CASE\((\w+)\)", r"^(K\w+)\s*:", r"VM_LOOP_\w+\((K\w+)",
           r"^\s*(slow|out|stop|stop_at_jump|ret_body|compare_branch|pair_op)\s*:", r"^(slow) : \{"]


def regions_of(path, cache={}):
    if path not in cache:
        starts, labels = [], []
        try:
            with open(path) as f:
                for n, line in enumerate(f, 1):
                    if line.lstrip().startswith("#define"):
                        continue
                    for p in MARKERS:
                        m = re.search(p, line)
                        if m:
                            starts.append(n)
                            labels.append("entry" if m.group(1) == "(" else m.group(1))
                            break
        except OSError:
            pass
        cache[path] = (starts, labels)
    return cache[path]


def outermost_lines(binary, addresses):
    """Per address: (function, file, line) of the function the instruction lies in."""
    result = {}
    addresses = sorted(addresses)
    for k in range(0, len(addresses), 2000):
        chunk = addresses[k:k + 2000]
        out = subprocess.run(["addr2line", "-a", "-i", "-f", "-C", "-e", binary] + [hex(a) for a in chunk],
                             capture_output=True, text=True, check=True).stdout.splitlines()
        current = None
        i = 0
        while i < len(out):
            if out[i].startswith("0x"):
                current = int(out[i], 16)
                i += 1
                continue
            function, location = out[i], out[i + 1]
            file, _, line = location.partition(":")
            line = re.sub(r"\D.*", "", line)
            result[current] = (function, file, int(line) if line else 0)  # the last one is the outermost
            i += 2
    return result


def region(function, file, line):
    short = re.sub(r"\(.*", "", function.replace("(anonymous namespace)::", ""))
    short = re.sub(r"<.*?>", "", short).split("::")[-1] or function
    if file.endswith("ScriptVmExec.cpp") and line:
        starts, labels = regions_of(file)
        k = bisect.bisect_right(starts, line) - 1
        # A region belongs to the function it lies in; code before a function's first marker is the
        # function's own (its entry).
        if short in ("RunSlice", "VmRunLoop", "VmRunPlainLoop") and k >= 0:
            return f"{short}:{labels[k]}"
    return short


def label_entries(binary, costs):
    """Per dispatch copy and loop-runner kind: the count of the first instruction of each label."""
    symbols = {}
    for line in subprocess.run(["nm", "-C", binary], capture_output=True, text=True, check=True).stdout.splitlines():
        if line.endswith("::labels") or line.endswith("::kinds"):
            address, _, full = line.split(" ", 2)
            key = "RunSlice<false>" if "RunSlice<false>" in full else "RunSlice<true>" if "RunSlice<true>" in full \
                else "VmRunLoop"
            symbols[key] = int(address, 16)
    relocations = {}
    for line in subprocess.run(["readelf", "-rW", binary], capture_output=True, text=True, check=True).stdout.splitlines():
        p = line.split()
        if len(p) >= 4 and re.fullmatch(r"[0-9a-f]{16}", p[0]) and "RELATIVE" in p[2]:
            relocations[int(p[0], 16)] = int(p[3], 16)
    rows = {}
    for key, names in (("RunSlice<true>", HANDLERS), ("RunSlice<false>", HANDLERS), ("VmRunLoop", LOOP_KINDS)):
        if key not in symbols:
            continue
        seen, row = set(), []
        for i, n in enumerate(names):
            target = relocations.get(symbols[key] + 8 * i)
            if target is None or target in seen:
                continue
            seen.add(target)
            if costs.get(target, 0):
                row.append((n, costs[target]))
        rows[key] = row
    return rows


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("name")
    ap.add_argument("--sync", action="store_true", help="called synchronously from the host")
    ap.add_argument("--per", type=float, default=1.0, help="divide the counts by this (iterations, calls)")
    ap.add_argument("--lines", default="", help="show the lines of these regions (comma-separated)")
    ap.add_argument("--keep", default="", help="keep callgrind's output in this file")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        out = args.keep or os.path.join(tmp, "out.cg")
        binary = run_callgrind(args.build, here, args.name, args.sync, out)
        costs = self_costs(out, binary)
    other = costs.pop(None, 0)
    where = outermost_lines(binary, list(costs))
    per = collections.Counter()
    lines = collections.Counter()
    wanted = set(filter(None, args.lines.split(",")))
    for address, n in costs.items():
        function, file, line = where.get(address, ("??", "??", 0))
        r = region(function, file, line)
        per[r] += n
        if r in wanted or r.split(":")[-1] in wanted:
            lines[(r, os.path.basename(file), line)] += n
    total = sum(per.values()) + other
    d = args.per
    print(f"{args.name} ({'sync' if args.sync else 'frames'}): {total} host instructions, {total / d:.1f} per unit")
    for r, n in per.most_common():
        if n / d >= 0.05:
            print(f"{n / d:10.1f}  {r}")
    if other / d >= 0.05:
        print(f"{other / d:10.1f}  (other objects: the C library and the like)")
    for (r, file, line), n in sorted(lines.items(), key=lambda x: (x[0][0], x[0][2])):
        if n / d >= 0.05:
            print(f"    {n / d:9.2f}  {r}  {file}:{line}")
    print("entries per unit (the count of each label's first instruction):")
    for key, row in label_entries(binary, costs).items():
        shown = [f"{n}={c / d:.3g}" for n, c in row if c / d >= 0.001]
        if shown:
            print(f"  {key}: " + " ".join(shown))


if __name__ == "__main__":
    main()
