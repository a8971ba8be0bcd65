// Declarations of the data model's records (metrics/model.h) for headers
// that only pass them by reference or pointer: a change to the model then
// rebuilds only the files that use its members.
#pragma once

struct CpuUsage;
struct CpuGroup;
struct NetIface;
struct FsMount;
struct DiskPartition;
struct DiskTree;
struct ZfsPool;
struct MemInfo;
struct SensorInfo;
struct SysMetrics;
struct GpuInfo;
struct MetricsSnapshot;
struct CpuTimes;
struct NetSample;
struct DiskSample;
struct DiskStat;
