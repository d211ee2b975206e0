/*
 * Defines the heap and pthread lock functions itself, so that calls to them are counted here and
 * then passed on to the C library. A call counts only while its thread is armed, but the totals
 * are shared by all threads: reset them, arm around the code under test, then read them.
 * ThreadSystemCalls works apart from this and reads a kernel counter for its own thread.
 */
#include "RealtimeCounter.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <linux/perf_event.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  // Clang reports sanitizers through __has_feature, GCC through the __SANITIZE macros tested
  // below. The inner #if is nested because a compiler without __has_feature could not parse it.
  #define QORB_SANITIZER_OWNS_MALLOC 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QORB_SANITIZER_OWNS_MALLOC)
 #define QORB_REALTIME_HOOKS 0
#else
 #define QORB_REALTIME_HOOKS 1
#endif

namespace realtime
{
namespace
{
// One flag per thread, so threads that never armed themselves pass through the hooks uncounted.
thread_local bool armed = false;
// Atomic because several armed threads may count at once.
std::atomic<std::size_t> allocationCount { 0 }, freeCount { 0 }, lockCount { 0 };
} // namespace

bool available() { return QORB_REALTIME_HOOKS != 0; }
// A flag and not a depth: the end of an inner scope would disarm the outer one too, so scopes must
// not be nested on a thread.
ScopedArm::ScopedArm() { armed = true; }
ScopedArm::~ScopedArm() { armed = false; }

Counts counts() { return { allocationCount.load(), freeCount.load(), lockCount.load() }; }

void resetCounts()
{
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
}

namespace
{
/** The tracepoint's number, from whichever place the kernel's tracing file system is mounted. */
long syscallEntryTracepoint()
{
    for (const auto* path : { "/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                              "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id" })
    {
        if (auto* file = std::fopen (path, "r"))
        {
            long id = -1;
            const auto read = std::fscanf (file, "%ld", &id);
            std::fclose (file);
            if (read == 1)
                return id;
        }
    }
    // No readable id: the constructor then leaves the descriptor at -1, and available() reports
    // false.
    return -1;
}
} // namespace

ThreadSystemCalls::ThreadSystemCalls()
{
    const auto id = syscallEntryTracepoint();
    if (id < 0)
        return;
    perf_event_attr attributes;
    // Fields left at zero take their defaults; the event is thus not created disabled and counts
    // from the moment it is opened.
    std::memset (&attributes, 0, sizeof (attributes));
    attributes.type = PERF_TYPE_TRACEPOINT;
    attributes.size = sizeof (attributes);
    attributes.config = (unsigned long long) id;
    // This thread only (pid 0), on any processor; counted, not sampled.
    descriptor = (int) syscall (SYS_perf_event_open, &attributes, 0, -1, -1, 0);
}

ThreadSystemCalls::~ThreadSystemCalls()
{
    if (descriptor >= 0)
        close (descriptor);
}

std::size_t ThreadSystemCalls::count()
{
    unsigned long long value = 0;
    if (descriptor < 0 || ::read (descriptor, &value, sizeof (value)) != (ssize_t) sizeof (value))
        return 0;
    ++reads; // each read is itself a system call the tracepoint saw
    // The counter includes the read that fetched it. After 3 calls the first read sees 4 and
    // returns 4 - 1; a second one straight after sees 5 and returns 5 - 2.
    return (std::size_t) value - reads;
}

// Called from the hooks below.
void noteAllocation();
void noteFree();
void noteLock();
void noteAllocation() { if (armed) ++allocationCount; }
void noteFree() { if (armed) ++freeCount; }
// Noted before the real call, so an attempt counts whether or not it gets the lock.
void noteLock() { if (armed) ++lockCount; }
} // namespace realtime

#if QORB_REALTIME_HOOKS
extern "C"
{
// glibc's own entry points. Calling malloc by its usual name from a hook would lead back into the
// hook.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n)
{
    realtime::noteAllocation();
    return __libc_malloc (n);
}

void* calloc (size_t n, size_t size)
{
    realtime::noteAllocation();
    return __libc_calloc (n, size);
}

// Counts as one allocation and no free, even if the block moves.
void* realloc (void* p, size_t n)
{
    realtime::noteAllocation();
    return __libc_realloc (p, n);
}

void* memalign (size_t alignment, size_t n)
{
    realtime::noteAllocation();
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    realtime::noteAllocation();
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    realtime::noteAllocation();
    *out = __libc_memalign (alignment, n);
    // posix_memalign reports failure through its return value, not through errno.
    return *out != nullptr ? 0 : 12; // ENOMEM
}

void free (void* p)
{
    // Freeing null releases nothing, so it is not counted.
    if (p != nullptr)
        realtime::noteFree();
    __libc_free (p);
}

using LockFunction = int (*) (pthread_mutex_t*);
using RwLockFunction = int (*) (pthread_rwlock_t*);

static LockFunction realMutexLock = nullptr, realMutexTryLock = nullptr;
static RwLockFunction realReadLock = nullptr, realWriteLock = nullptr;

// Runs before main. RTLD_NEXT skips the definitions in this executable and finds the next ones in
// load order, the real lock functions.
__attribute__ ((constructor)) static void resolveLockFunctions()
{
    realMutexLock = (LockFunction) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    realMutexTryLock = (LockFunction) dlsym (RTLD_NEXT, "pthread_mutex_trylock");
    realReadLock = (RwLockFunction) dlsym (RTLD_NEXT, "pthread_rwlock_rdlock");
    realWriteLock = (RwLockFunction) dlsym (RTLD_NEXT, "pthread_rwlock_wrlock");
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    realtime::noteLock();
    // A lock may be taken during start-up, before the constructor above has run, so the pointer is
    // looked up on demand. The other three lock hooks do the same.
    if (realMutexLock == nullptr)
        resolveLockFunctions();
    return realMutexLock (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    realtime::noteLock();
    if (realMutexTryLock == nullptr)
        resolveLockFunctions();
    return realMutexTryLock (m);
}

// Shared locks count like exclusive ones, as both can block the thread.
int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    realtime::noteLock();
    if (realReadLock == nullptr)
        resolveLockFunctions();
    return realReadLock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    realtime::noteLock();
    if (realWriteLock == nullptr)
        resolveLockFunctions();
    return realWriteLock (l);
}
}
#endif
