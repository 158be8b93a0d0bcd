/*
 * Keeps one stop token per thread, which nested scopes swap in and put back in stack order.
 */
#include "platform/thread_stop.h"

#include <utility>

namespace platform {

namespace {

thread_local std::stop_token g_thread_token;

}  // namespace

std::stop_token ThreadStopToken() { return g_thread_token; }

ThreadStopScope::ThreadStopScope(std::stop_token token)
    : previous_(std::exchange(g_thread_token, std::move(token))) {}

// Writes the destroying thread's token, so a scope must end on the thread that made it, innermost
// first.
ThreadStopScope::~ThreadStopScope() { g_thread_token = std::move(previous_); }

}  // namespace platform
