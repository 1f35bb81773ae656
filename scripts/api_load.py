#!/usr/bin/env python3
"""Load test of the local API (Python standard library only).

Starts `zarvel-cli serve` on a register emulator in a temporary folder, sends RECEIPTS receipts
from CLIENTS parallel clients (every tenth request sent again with its key), kills the server
with SIGKILL once half-way and starts it again while the clients retry, waits until every sale is
printed, and checks on the emulator's own journal that every key is exactly one receipt.
Prints accepted receipts per second and the p50/p99 time to accept (answer to POST /v1/receipts).

usage: scripts/api_load.py [--cli build-test/src/main/zarvel-cli] [--receipts 2000] [--clients 8]
"""
import argparse, http.client, json, os, shutil, signal, subprocess, sys, tempfile, threading, time

TOKEN = "load-test-token"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(here, "..", "build-test", "src", "main", "zarvel-cli"))
    ap.add_argument("--receipts", type=int, default=2000)
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--port", type=int, default=18799)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="zarvel-api-load-")
    home = os.path.join(work, "home")
    register = os.path.join(work, "register")
    os.makedirs(home)
    with open(os.path.join(here, "starter-settings.ini"), encoding="utf-8") as f:
        settings = f.read()
    settings += "\n[api]\nenabled=1\nport=%d\ntoken=%s\n" % (args.port, TOKEN)
    with open(os.path.join(work, "Zarvel_simple_a.ini"), "w", encoding="utf-8") as f:
        f.write(settings)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, XDG_DATA_HOME=os.path.join(home, "data"),
               LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
    log = open(os.path.join(work, "serve.log"), "ab")
    server = {"p": None}

    def start():
        server["p"] = subprocess.Popen([os.path.abspath(args.cli), "serve", "--register", register], cwd=work,
                                       env=env, stdout=log, stderr=log)

    def request(method, path, body=None, key=None, timeout=30):
        c = http.client.HTTPConnection("127.0.0.1", args.port, timeout=timeout)
        headers = {"Authorization": "Bearer " + TOKEN, "Content-Type": "application/json"}
        if key:
            headers["Idempotency-Key"] = key
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, json.loads(data) if data else {}

    start()
    for _ in range(100):
        try:
            request("GET", "/v1/receipts")
            break
        except OSError:
            time.sleep(0.1)

    keys = ["LT-%05d" % i for i in range(args.receipts)]
    accept_ms, ids, lock = [], {}, threading.Lock()
    accepted = [0]
    problems = []

    def body(key):
        return json.dumps({"payment_type": 0, "receipt_type": 1, "payment_method": 4, "cash": "10.50",
                           "items": [{"name": key, "quantity": 1, "price": "10,50", "payment_object": 1,
                                      "vat": 6}]}).encode()

    def send(key):
        while True:  # retries through the kill and restart
            t0 = time.perf_counter()
            try:
                status, o = request("POST", "/v1/receipts", body(key), key)
            except OSError:
                time.sleep(0.05)
                continue
            ms = (time.perf_counter() - t0) * 1000
            if status in (200, 202):
                return status, o, ms
            if status >= 500:
                time.sleep(0.05)
                continue
            problems.append("%s: %d %s" % (key, status, o))
            return status, o, ms

    def client(n):
        for i in range(n, len(keys), args.clients):
            key = keys[i]
            status, o, ms = send(key)
            with lock:
                if status == 202:
                    accept_ms.append(ms)
                accepted[0] += 1
                if key in ids and ids[key] != o.get("id"):
                    problems.append("%s: two sales %s and %s" % (key, ids[key], o.get("id")))
                ids.setdefault(key, o.get("id"))
            if i % 10 == 0:
                status2, o2, _ = send(key)
                if o2.get("id") != o.get("id"):
                    problems.append("%s: repeat gave sale %s, first %s" % (key, o2.get("id"), o.get("id")))

    def killer():
        while accepted[0] < len(keys) // 2:
            time.sleep(0.01)
        server["p"].send_signal(signal.SIGKILL)
        server["p"].wait()
        time.sleep(0.3)
        start()

    t_start = time.perf_counter()
    threads = [threading.Thread(target=client, args=(n,)) for n in range(args.clients)]
    k = threading.Thread(target=killer)
    k.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - t_start
    k.join()

    # Every sale printed: the register's own journal is the judge.
    deadline = time.time() + 600
    while time.time() < deadline:
        try:
            status, o = request("GET", "/v1/register")
            if status == 200 and o.get("waiting_sales") == 0:
                break
        except OSError:
            pass
        time.sleep(0.5)
    server["p"].send_signal(signal.SIGTERM)
    server["p"].wait()

    counts = {}
    with open(os.path.join(register, "journal.jsonl"), encoding="utf-8") as f:
        for line in f:
            d = json.loads(line)
            if not d.get("closed") or d.get("cancelled"):
                continue
            for p in d.get("positions", [])[:1]:
                name = p.get("name", "")
                if name.startswith("LT-"):
                    counts[name] = counts.get(name, 0) + 1
    wrong = [k for k in keys if counts.get(k, 0) != 1]
    accept_ms.sort()
    p = lambda q: accept_ms[min(len(accept_ms) - 1, int(q * len(accept_ms)))] if accept_ms else float("nan")
    print("receipts %d, clients %d, one SIGKILL and restart" % (len(keys), args.clients))
    print("accepted %d receipts in %.1f s: %.0f receipts/s" % (len(keys), elapsed, len(keys) / elapsed))
    print("time to accept (202): p50 %.1f ms, p99 %.1f ms, max %.1f ms" % (p(0.50), p(0.99), accept_ms[-1]))
    print("on the register: %d keys, %d not exactly once" % (len(counts), len(wrong)))
    for line in problems[:10] + ["%s printed %d times" % (k, counts.get(k, 0)) for k in wrong[:10]]:
        print("  " + line)
    ok = not wrong and not problems
    if ok:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("kept for a look: " + work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
