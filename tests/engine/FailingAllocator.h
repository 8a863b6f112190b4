#pragma once

// A replacement of the global operator new (every form) for a test program of its own: it
// counts allocations and fails the one a test names, as a machine out of memory does. Link
// it into one test program only; outside the calls below it allocates as usual.

namespace test_support {

struct AllocationCount {
  long allocations = 0;  // since CountAllocations or FailAllocation
  bool failed = false;   // the named allocation came and failed
};

// From now on counts allocations, failing none.
void CountAllocations();
// From now on counts allocations and fails the n-th (from 1) with std::bad_alloc (nullptr
// for the nothrow forms); those after it succeed.
void FailAllocation(long n);
// Ends counting; what happened since.
AllocationCount StopAllocationFailures();

}  // namespace test_support
