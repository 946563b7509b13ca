#!/usr/bin/env python3
"""A fleet against one gateway: HOSTS hosts, each in a network namespace of its own with its own
history and host name, run wakemark at once against one OpenTelemetry Collector (the gateway,
on a bridge that joins them), which forwards, in JSON, to a sink on this machine's loopback.
Every session of every host must arrive exactly once, or be named as lost by that host's run
(its flush result or the reporter's lines); nothing arrives that a host did not write. Prints
the gateway's spans per second and the hosts' longest run. The namespaces, the bridge and the
addresses are this machine's own and are removed afterwards.
    scripts/fleet_test.py WAKEMARK OTELCOL [HOSTS]     (as root; make collector-test)"""
import collections
import gzip
import http.server
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The gateway is .1, host i is .(i + 1); the third number is the run's own, so that two runs on
# one machine (two CI runs at once) never share a subnet.
SUBNET = f"10.213.{os.getpid() % 250 + 1}"
PORT = 4318


def record(kind, user, seconds, microseconds=0):
    """One 384-byte utmp record: a boot (2) or a shutdown (1)."""
    return struct.pack("<hxxi32s4s32s256shhiii4i20s", kind, 0, b"~", b"", user, b"6.1.0",
                       0, 0, 0, seconds, microseconds, 0, 0, 0, 0, b"")


def history(host):
    """Host-specific: 20 to 99 sessions, some ending in a crash, every third host still running."""
    sessions = 20 + host * 37 % 80
    start = 1_000_000_000 + host * 10_000_000
    data = b""
    for n in range(sessions):
        data += record(2, b"reboot", start + n * 3600, host)
        if n % 17 != 5 and not (n == sessions - 1 and host % 3 == 0):
            data += record(1, b"shutdown", start + n * 3600 + 1800, n)
    return data


class Sink(http.server.ThreadingHTTPServer):
    """Counts every span it receives by (host name, span id)."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), SinkHandler)
        self.lock = threading.Lock()
        self.spans = collections.Counter()
        self.last_arrival = 0.0


class SinkHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        if self.headers.get("Content-Encoding") == "gzip":
            body = gzip.decompress(body)
        body = json.loads(body)
        arrived = []
        for group in body.get("resourceSpans", []):
            attributes = {a["key"]: a["value"].get("stringValue") for a in group["resource"].get("attributes", [])}
            for scope in group.get("scopeSpans", []):
                arrived += [(attributes.get("host.name"), span["spanId"]) for span in scope.get("spans", [])]
        with self.server.lock:
            self.server.spans.update(arrived)
            self.server.last_arrival = time.monotonic()
        answer = b"{}"
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *_):
        pass


class CommandFailed(Exception):
    pass


def run(*command):
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise CommandFailed(f"{' '.join(command)}: {done.stderr.strip()}")


def cannot_make_network(tag):
    """Why a host in a namespace of its own, on a bridge, cannot be made here (root in a container
    may make namespaces but no bridge); nothing where it can."""
    namespace, bridge, outside = f"wmfleet{tag}-probe", f"wmfp{tag}", f"wmfp{tag}-v"
    try:
        run("ip", "netns", "add", namespace)
        run("ip", "link", "add", bridge, "type", "bridge")
        run("ip", "link", "add", outside, "type", "veth", "peer", "name", "eth0", "netns", namespace)
        run("ip", "link", "set", outside, "master", bridge, "up")
        return None
    except CommandFailed as failure:
        return str(failure)
    finally:
        subprocess.run(["ip", "link", "del", bridge], stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["ip", "link", "del", outside], stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL, check=False)


def main():
    wakemark, otelcol = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    hosts = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    if os.geteuid() != 0:
        print("fleet test skipped: it needs root, for network namespaces")
        return 0
    # A run stopped from outside still removes what it made.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    tag = f"{os.getpid() % 10000:04d}"
    reason = cannot_make_network(tag)
    if reason is not None:
        print(f"WARNING: fleet test skipped: the hosts' network cannot be made here: {reason}")
        return 0
    bridge, namespaces, processes = f"wmfb{tag}", [], []
    work = tempfile.mkdtemp(prefix="wakemark-fleet.")
    sink = Sink()
    threading.Thread(target=sink.serve_forever, daemon=True).start()
    gateway = None
    try:
        run("ip", "link", "add", bridge, "type", "bridge")
        run("ip", "addr", "add", f"{SUBNET}.1/24", "dev", bridge)
        run("ip", "link", "set", bridge, "up")
        for host in range(1, hosts + 1):
            namespace = f"wmfleet{tag}-{host}"
            run("ip", "netns", "add", namespace)
            namespaces.append(namespace)
            outside = f"wmf{tag}-{host}"
            run("ip", "link", "add", outside, "type", "veth", "peer", "name", "eth0", "netns", namespace)
            run("ip", "link", "set", outside, "master", bridge, "up")
            run("ip", "-n", namespace, "addr", "add", f"{SUBNET}.{host + 1}/24", "dev", "eth0")
            run("ip", "-n", namespace, "link", "set", "eth0", "up")
            run("ip", "-n", namespace, "link", "set", "lo", "up")
            with open(f"{work}/wtmp-{host}", "wb") as file:
                file.write(history(host))

        log = open(f"{work}/gateway.log", "w+")
        gateway = subprocess.Popen(
            [otelcol, f"--config=file:{SOURCE}/collector/configs/forward.yaml"], stdout=log, stderr=log,
            env={"OTELCOL_LISTEN": f"{SUBNET}.1:{PORT}", "OTELCOL_FORWARD_ENCODING": "json",
                 "OTELCOL_FORWARD_TO": f"http://127.0.0.1:{sink.server_address[1]}/v1/traces"})
        deadline = time.monotonic() + 60
        while "Everything is ready" not in open(log.name).read():
            if gateway.poll() is not None or time.monotonic() > deadline:
                print(open(log.name).read(), file=sys.stderr)
                print("fleet test: the gateway did not start", file=sys.stderr)
                return 1
            time.sleep(0.05)

        started = time.monotonic()
        for host, namespace in enumerate(namespaces, 1):
            processes.append(subprocess.Popen(
                ["ip", "netns", "exec", namespace, wakemark, "-n", f"fleet-host-{host}", "-u", f"{work}/wtmp-{host}"],
                stdout=open(f"{work}/out-{host}", "w"), stderr=open(f"{work}/err-{host}", "w"),
                env={"OTEL_EXPORTER_OTLP_ENDPOINT": f"http://{SUBNET}.1:{PORT}", "NO_COLOR": "1",
                     "PATH": os.environ.get("PATH", "/usr/bin:/bin")}))
        ended = {}
        while len(ended) < len(processes):
            for host, process in enumerate(processes, 1):
                if host not in ended and process.poll() is not None:
                    ended[host] = time.monotonic() - started
            time.sleep(0.01)
        # Stopping the gateway sends on all it holds.
        gateway.send_signal(signal.SIGTERM)
        gateway.wait(timeout=60)

        failures, named_lost, spans_written = [], 0, 0
        for host, process in enumerate(processes, 1):
            name = f"fleet-host-{host}"
            lines = open(f"{work}/out-{host}").read().splitlines()
            errors = open(f"{work}/err-{host}").read()
            written = [span["spanId"] for line in lines if line.startswith('{"resourceSpans"')
                       for group in json.loads(line)["resourceSpans"] for scope in group["scopeSpans"]
                       for span in scope["spans"]]
            spans_written += len(written)
            flush = [line for line in lines if " INFO [" in line]
            named = "OpenTelemetry trace error occurred" in errors or not flush or "Err(" in flush[-1]
            counts = {span: sink.spans[(name, span)] for span in written}
            strangers = sum(n for (who, span), n in sink.spans.items() if who == name and span not in counts)
            missing = sum(1 for n in counts.values() if n == 0)
            if process.returncode != 0:
                failures.append(f"{name}: exit status {process.returncode}: {errors[-300:]}")
            elif len(written) != 20 + host * 37 % 80 + 1:
                failures.append(f"{name}: {len(written)} spans written")
            elif any(n > 1 for n in counts.values()) or strangers:
                failures.append(f"{name}: spans arrived twice, or not written by it")
            elif missing and not named:
                failures.append(f"{name}: {missing} spans lost without a word")
            named_lost += missing
        received = sum(sink.spans.values())
        took = max(sink.last_arrival - started, 1e-9)
        print(f"fleet: {hosts} hosts, {spans_written} spans written, {received} received by the sink through "
              f"the gateway, {named_lost} named as lost by their host")
        print(f"gateway: {received / took:.0f} spans/s (first host's start to the last span's arrival, "
              f"{took:.2f} s); hosts' longest run {max(ended.values()):.2f} s")
        for failure in failures:
            print("FAILED:", failure, file=sys.stderr)
        return 1 if failures else 0
    except CommandFailed as failure:
        print(f"FAILED: the hosts' network could not be made: {failure}", file=sys.stderr)
        return 1
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
        if gateway is not None and gateway.poll() is None:
            gateway.kill()
            gateway.wait()
        sink.shutdown()
        for namespace in namespaces:
            subprocess.run(["ip", "netns", "del", namespace], check=False)
        subprocess.run(["ip", "link", "del", bridge], check=False, stderr=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    sys.exit(main())
