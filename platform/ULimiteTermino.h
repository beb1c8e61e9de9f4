#pragma once

#include <functional>

// The program's end has a deadline: once it is asked to end (a signal, or
// the window closed), the process is gone within cLimiteMs whatever it is
// waiting for. A database server that hangs would otherwise hold the end at
// a detach, a join or a statement for as long as TCP keeps a dead link.
// Whatever must survive the end (the journal, the letters kept for the next
// start) is on disk before the teardown begins to wait on anything.
class TLimiteTermino {
public:
    // Starts the thread that keeps the deadline. Once per program.
    static void PInstala();
    // The end has begun: the deadline runs from now. Async-signal-safe, so
    // a signal handler may call it while the main thread is held.
    static void PDispara();
    // The status the deadline ends with: a start that failed says so even
    // when its teardown is cut short. Lock-free, like PDispara.
    static void PDefineCodigo(int pCodigo);
    // Run by the deadline just before it ends the process, for at most
    // cLimiteGuardaMs: a teardown held up before it saved what must survive
    // (a handler waiting on the database) still saves it. Empty: nothing.
    static void PDefineUltimaGuarda(std::function<void()> pGuarda);

    static constexpr int cLimiteMs = 4000;
    static constexpr int cLimiteGuardaMs = 500;
};
