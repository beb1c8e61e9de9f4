#include "ULimiteTermino.h"

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <cerrno>
#include <chrono>

namespace {

int vPar[2] = {-1, -1}; // [1] written by PDispara, [0] read by the keeper
std::atomic<int> vCodigo{0};
std::mutex vTravaGuarda;
std::function<void()> vUltimaGuarda;

// On a thread of its own: a disk that stalls must not hold the end.
void PUltimaGuarda()
{
    auto feita = std::make_shared<std::promise<void>>();
    std::future<void> fim = feita->get_future();
    std::thread([feita] {
        {
            const std::lock_guard trava(vTravaGuarda);
            if (vUltimaGuarda)
                vUltimaGuarda();
        }
        feita->set_value();
    }).detach();
    fim.wait_for(std::chrono::milliseconds(TLimiteTermino::cLimiteGuardaMs));
}

void PGuarda()
{
    char sinal = 0;
    while (::read(vPar[0], &sinal, 1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(TLimiteTermino::cLimiteMs));
    PUltimaGuarda();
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

void TLimiteTermino::PDefineUltimaGuarda(std::function<void()> pGuarda)
{
    const std::lock_guard trava(vTravaGuarda);
    vUltimaGuarda = std::move(pGuarda);
}

void TLimiteTermino::PDispara()
{
    if (vPar[1] < 0)
        return;
    const char sinal = 1;
    (void)!::write(vPar[1], &sinal, 1);
}
