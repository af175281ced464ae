/*
 * Defines the logging categories the header declares, each with the lowest level it shows unless
 * the rules ask for more, and RetriedProblem, which logs only when the reported problem text
 * changes.
 */
#include "core/base/logging.h"

Q_LOGGING_CATEGORY(lcCore, "kestrava.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevice, "kestrava.device", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDeviceRaw, "kestrava.device.raw", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBridge, "kestrava.bridge", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHistory, "kestrava.history", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotify, "kestrava.notify", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "kestrava.ui", QtInfoMsg)

RetriedProblem::RetriedProblem(QMessageLogger::CategoryFunction log, QString what)
    : m_log(log), m_what(std::move(what))
{
}

void RetriedProblem::report(const QString &problem)
{
    // A repeat of the last text logs nothing, and so does a success after a success: a timer that
    // keeps failing the same way, or keeps working, adds no line after the first.
    if (problem == m_reported)
        return;
    if (problem.isEmpty())
        qCInfo(m_log).noquote() << m_what << "works again (it was:" << m_reported + QLatin1Char(')');
    else
        qCWarning(m_log).noquote() << m_what + QLatin1Char(':') << problem
                                   << "- retried without a further word until it works";
    // Stored only after logging, so the recovery line can still quote the problem that ended.
    m_reported = problem;
}
