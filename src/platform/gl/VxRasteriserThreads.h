#pragma once
// The software rasteriser (Mesa's llvmpipe) draws on threads of its own, named llvmpipe-<N>.
// When the process may use at least as many CPUs as there are of them, each is kept to a CPU
// of its own: left to the scheduler, two of them woken together for a frame often share one
// core and take turns there while another core idles, which makes that frame up to twice as
// long. They take a frame's work piece by piece, so one whose CPU is busy with other work
// does less of the frame.

#include <string>
#include <vector>

namespace VxGL {

struct ThreadName
{
    long id = 0; // the thread's id, as under /proc/self/task
    std::string name;
};

struct ThreadPlacement
{
    long id = 0;
    int cpu = 0;
};

// Where each rasteriser thread among `threads` goes, given the CPUs the process may run on
// (`cpus`, in ascending order): the threads in the order of their number, each on the next of
// those CPUs. Nothing when there are fewer than two rasteriser threads, fewer than two CPUs,
// or more rasteriser threads than CPUs: then the scheduler places them as it would.
std::vector<ThreadPlacement> PlanRasteriserPlacement(const std::vector<ThreadName>& threads,
                                                     const std::vector<int>& cpus);

// Keeps each thread of `plan` to its CPU alone. Returns the placements made; a thread the
// system would not move (it has ended, or its CPU is not allowed) keeps the CPUs it had.
std::vector<ThreadPlacement> KeepThreadsToCpus(const std::vector<ThreadPlacement>& plan);

// Plans as above for this process's threads and CPUs at the moment of the call and keeps the
// threads to them. Returns the placements made. Does nothing with VX_RASTERISER_PINNING=0 set.
std::vector<ThreadPlacement> SpreadRasteriserThreads();

// The CPUs the process may run on, ascending, and the process's threads with their names.
std::vector<int> ProcessCpus();
std::vector<ThreadName> ProcessThreads();

} // namespace VxGL
