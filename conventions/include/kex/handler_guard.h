#pragma once
// The error wrapping every component handler runs inside: a failure leaves the handler as a
// quorl::Exception carrying one more context line, "<class label>::<handler>: ...".

#include <new>
#include <utility>

#include "quorl/exception.h"

namespace kex {

/// Runs body; a host exception gains "%ls::%ls: Dravelin exception caught", is raised and
/// rethrown as a plain quorl::Exception; out-of-memory and foreign exceptions become new ones.
template <class F>
decltype(auto) wrapHandler(const char16_t* label, const char16_t* handler, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (quorl::Exception& e) {
    e.appendMessage(u"%ls::%ls: Dravelin exception caught", label, handler);
    e.raise();
    throw quorl::Exception(e);
  } catch (const std::bad_alloc&) {
    throw quorl::Exception(u"%ls::%ls: Out of memory", label, handler);
  } catch (...) {
    throw quorl::Exception(u"%ls::%ls: Severe error caught", label, handler);
  }
}

/// The same wrapping for a step with a single name ("%ls: ...").
template <class F>
decltype(auto) wrapStep(const char16_t* name, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (quorl::Exception& e) {
    e.appendMessage(u"%ls: Dravelin exception caught", name);
    e.raise();
    throw quorl::Exception(e);
  } catch (const std::bad_alloc&) {
    throw quorl::Exception(u"%ls: Out of memory", name);
  } catch (...) {
    throw quorl::Exception(u"%ls: Severe error caught", name);
  }
}

/// The absorbing form: the failure gets its context line and is then cleared, never passed on.
/// Answers true when body ran to its end.
template <class F>
bool absorbHandler(const char16_t* label, const char16_t* handler, F&& body) {
  try {
    std::forward<F>(body)();
    return true;
  } catch (quorl::Exception& e) {
    e.appendMessage(u"%ls::%ls: Dravelin exception caught", label, handler);
    e.raise();
    e.clear();
  } catch (const std::bad_alloc&) {
    quorl::Exception e(u"%ls::%ls: Out of memory", label, handler);
    e.raise();
    e.clear();
  } catch (...) {
    quorl::Exception e(u"%ls::%ls: Severe error caught", label, handler);
    e.raise();
    e.clear();
  }
  return false;
}

}  // namespace kex
