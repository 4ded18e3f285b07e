#pragma once

// The number of processors this process may run on: the processors of its affinity mask,
// lowered to a CPU quota of its control group when one is set (cgroup v2 cpu.max or v1
// cpu.cfs_quota_us), and at least 1.
int AvailableProcessors();

// The CPU quota of a cgroup v2 cpu.max text ("max 100000", "150000 100000"), rounded up to
// whole processors; 0 when there is no quota or the text cannot be read.
int QuotaProcessors(const char* cpuMax);
