#include "ULimiteTermino.h"

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

int vPar[2] = {-1, -1}; // [1] written by PDispara, [0] read by the keeper
std::atomic<int> vCodigo{0};

void PGuarda()
{
    char sinal = 0;
    while (::read(vPar[0], &sinal, 1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(TLimiteTermino::cLimiteMs));
    // No destructor, no atexit handler: those are what may be waiting.
    ::_exit(vCodigo.load());
}

} // namespace

void TLimiteTermino::PInstala()
{
    if (vPar[0] >= 0 || ::pipe2(vPar, O_CLOEXEC) != 0)
        return;
    std::thread(PGuarda).detach();
}

void TLimiteTermino::PDefineCodigo(int pCodigo)
{
    vCodigo.store(pCodigo);
}

void TLimiteTermino::PDispara()
{
    if (vPar[1] < 0)
        return;
    const char sinal = 1;
    (void)!::write(vPar[1], &sinal, 1);
}
