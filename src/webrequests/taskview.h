#pragma once

#include "core/timer.h"
#include "sales/queue.h"
#include "sales/salesjournal.h"
#include "webrequests/taskrunner.h"

#include <QJsonObject>
#include <optional>

namespace zarvel::webrequests {

// What a task made so far: its sale or its report in the journal (neither: not begun).
struct TaskLink {
    std::optional<sales::Sale> sale;
    std::optional<sales::ReportEntry> report;
    bool reportAsked = false; // the queue was asked for the report and has not answered yet

    bool exists() const { return sale || report; }
    // Over: made, refused, or passed without the register.
    bool final() const;
    bool failed() const;
};

// The code of a task the register or the program refused (its description says why); 0 is "no
// error" as the protocol has it.
constexpr int kTaskFailed = 999;

// What the answer of a task reads besides the journal.
struct AnswerFacts {
    std::optional<sales::RegisterInfo> info; // the register's facts (fiscal storage, shift, paper)
    bool queueWaiting = false;               // the queue runs nothing now (no link, paper, ...)
    QString waitText;                        // and why
    bool recovered = false;                  // the outcome was settled by reading the document back
};

// {"status", "error": {"code", "description"}, "result"} of one task.
QJsonObject taskAnswer(const TaskLink &link, const Task &task, const AnswerFacts &facts);
QJsonObject errorAnswer(TaskStatus status, int code, const QString &description);

} // namespace zarvel::webrequests
