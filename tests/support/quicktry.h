#pragma once
// QtTest's QTRY_ waits look again only every 50 ms once their limit is 350 ms or more, so
// a test that waits for many steps of a thread, each done in a few ms, sits out 50 ms at
// every one. Included in place of <QtTest>, it makes them look as QTest::qWaitFor does,
// every 10 ms at most, with the same limit (kept on the clock rather than counted in
// steps) and the same message on failure.
#include <QtTest>

#if !defined(QTRY_IMPL) || !defined(QTRY_TIMEOUT_DEBUG_IMPL)
#error "QtTest's QTRY_ macros are no longer built as tests/support/quicktry.h expects"
#endif
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                 \
    const int qt_test_step = 10;                                                                 \
    const int qt_test_timeoutValue = timeout;                                                    \
    (void)QTest::qWaitFor([&]() { return bool(expr); }, qt_test_timeoutValue);                  \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
