#!/usr/bin/python3
"""Tests of the SLURM profile's cluster-status command (workflow/profiles/slurm/slurm-status)
with stand-ins for squeue, scontrol and sacct that answer as told and log their arguments.

    test_slurm_status.py SOURCE     (SOURCE: the top of the repository)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None

FAKE = r"""#!/usr/bin/env bash
name=$(basename "$0")
echo "$name $*" >> "$FAKE_LOG"
case " $* " in *" ping "*) exit "${FAKE_PING_RC:-0}" ;; esac
out="FAKE_${name^^}_OUT"
rc="FAKE_${name^^}_RC"
[ -n "${!out:-}" ] && printf '%s\n' "${!out}"
exit "${!rc:-0}"
"""

INVALID = "slurm_load_jobs error: Invalid job id specified"
DOWN = "slurm_load_jobs error: Unable to contact slurm controller (connect failure)"


class SlurmStatus(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.folder.name, "bin")
        os.mkdir(self.bin)
        for name in ("squeue", "scontrol", "sacct"):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(FAKE)
            os.chmod(path, 0o755)
        self.log = os.path.join(self.folder.name, "calls.log")

    def tearDown(self):
        self.folder.cleanup()

    def status(self, job, **answers):
        env = {"PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "FAKE_LOG": self.log, "SLURM_STATUS_WAIT": "0"}
        env.update({k: str(v) for k, v in answers.items()})
        if os.path.exists(self.log):
            os.remove(self.log)
        result = subprocess.run(
            [os.path.join(SOURCE, "workflow", "profiles", "slurm", "slurm-status"), job],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
        return result.returncode, result.stdout, result.stderr, calls

    def test_answers(self):
        show = "JobId=42 JobName=x UserId=root(0) JobState=%s Reason=None Dependency=(null)"
        cases = [
            ("in the queue", dict(FAKE_SQUEUE_OUT="RUNNING"), "running", ""),
            ("waiting", dict(FAKE_SQUEUE_OUT="PENDING"), "running", ""),
            ("finishing", dict(FAKE_SQUEUE_OUT="COMPLETING"), "running", ""),
            ("done, still in the queue's list", dict(FAKE_SQUEUE_OUT="COMPLETED"), "success", ""),
            ("failed, still in the queue's list", dict(FAKE_SQUEUE_OUT="FAILED"), "failed", ""),
            ("out of time", dict(FAKE_SQUEUE_OUT="TIMEOUT"), "failed", ""),
            ("out of memory", dict(FAKE_SQUEUE_OUT="OUT_OF_MEMORY"), "failed", ""),
            ("left the queue, scontrol: completed",
             dict(FAKE_SQUEUE_OUT=INVALID, FAKE_SQUEUE_RC=1, FAKE_SCONTROL_OUT=show % "COMPLETED"),
             "success", ""),
            ("left the queue, scontrol: cancelled",
             dict(FAKE_SQUEUE_OUT="", FAKE_SCONTROL_OUT=show % "CANCELLED"), "failed", ""),
            ("only sacct knows it: completed",
             dict(FAKE_SQUEUE_RC=1, FAKE_SCONTROL_RC=1, FAKE_SACCT_OUT="COMPLETED"), "success", ""),
            ("only sacct knows it: cancelled by a user",
             dict(FAKE_SQUEUE_RC=1, FAKE_SCONTROL_RC=1, FAKE_SACCT_OUT="CANCELLED by 0"),
             "failed", ""),
            ("nobody knows it",
             dict(FAKE_SQUEUE_OUT=INVALID, FAKE_SQUEUE_RC=1, FAKE_SCONTROL_RC=1,
                  FAKE_SACCT_OUT="Slurm accounting storage is disabled", FAKE_SACCT_RC=1),
             "failed", "slurm-status: SLURM does not know job 42\n"),
            ("SLURM cannot be reached",
             dict(FAKE_SQUEUE_OUT=DOWN, FAKE_SQUEUE_RC=1, FAKE_SCONTROL_RC=1, FAKE_PING_RC=1,
                  FAKE_SACCT_RC=1),
             "running", "slurm-status: SLURM cannot be reached; job 42 taken as running\n"),
        ]
        for what, answers, expected, errors in cases:
            with self.subTest(what):
                status, out, err, _ = self.status("42", **answers)
                self.assertEqual((status, out, err), (0, expected + "\n", errors))

    def test_job_id_forms(self):
        status, out, err, calls = self.status("42;west", FAKE_SQUEUE_OUT="RUNNING")
        self.assertEqual((status, out), (0, "running\n"))
        self.assertEqual(calls, ["squeue --clusters=west --noheader --states=all --jobs=42 "
                                 "--format=%T"])
        status, out, err, calls = self.status("not-a-job")
        self.assertEqual((status, out, calls), (0, "failed\n", []))
        self.assertEqual(err, "slurm-status: 'not-a-job' is not a SLURM job id\n")

    def test_unknown_job_is_asked_three_times(self):
        status, out, err, calls = self.status("42", FAKE_SQUEUE_RC=1, FAKE_SCONTROL_RC=1,
                                              FAKE_SACCT_RC=1)
        self.assertEqual(out, "failed\n")
        self.assertEqual(sum(c.startswith("squeue ") for c in calls), 3)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    if shutil.which("bash") is None:
        print("SKIPPED: bash not found")
        sys.exit(77)
    unittest.main(verbosity=2)
