#pragma once

// The environment the reader's libraries read, set once at the top of main, before any thread
// exists. glibc's getenv takes no lock: a setenv while a worker reads the environment (libzip's
// mktime reads TZ for every entry it opens) can crash that worker. So nothing writes the
// environment after this call.
//   TZ                ":/etc/localtime" when unset: glibc then checks that file once, not at
//                     every mktime.
//   OMP_THREAD_LIMIT  "1" when unset: the recognition plug-in's OpenMP reads it when it loads
//                     (later, on a worker); without one its threads spin and compete with the
//                     window for the processor.
// Values the user set are kept.
void PrepareProcessEnvironment();
