#include "cli/CInterruptWatch.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

CInterruptWatch::CInterruptWatch()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;  // database calls in progress go on undisturbed
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

CInterruptWatch::~CInterruptWatch() { std::signal(SIGINT, SIG_DFL); }

bool CInterruptWatch::Requested() { return g_interrupted != 0; }
