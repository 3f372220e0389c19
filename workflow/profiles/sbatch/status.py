#!/usr/bin/env python3
"""Status of one SLURM job for Snakemake's --cluster-status: prints running,
success or failed. A job the scheduler killed (over its time or memory, a
lost node) shows as failed, so Snakemake retries it instead of waiting."""
import subprocess
import sys

job = sys.argv[1]
try:
    out = subprocess.run(["sacct", "-j", job, "-X", "-n", "-P", "-o", "State"], capture_output=True,
                         text=True, timeout=60, check=True).stdout.split()
except (subprocess.SubprocessError, OSError):
    print("running")  # the accounting did not answer: ask again later
    sys.exit(0)
state = out[0].split()[0] if out else "PENDING"
if state == "COMPLETED":
    print("success")
elif state in ("PENDING", "RUNNING", "REQUEUED", "RESIZING", "SUSPENDED", "CONFIGURING", "COMPLETING"):
    print("running")
else:
    print("failed")
