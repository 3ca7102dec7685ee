// Leaks the leak checker must not report in the sanitized test programs and
// in the sanitized zelto-host they run.
//
// OpenSSL, started by libcurl on the first AI request, keeps an error state
// for the thread that started it (a worker thread of the test, or the AI
// transfer thread, which lives as long as the process) and frees it only
// through its own thread-exit handler; a program that ends while that thread
// is being joined, or still runs, is then told the state leaked. It is not
// Zelto's memory, and it is one allocation per thread, never growing.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
