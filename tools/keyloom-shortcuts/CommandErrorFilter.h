#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace keyloom {

// Makes what a Shortcut's command writes on standard error safe to pass on as the tool's own. The
// agent tells why a run failed by words such as "not found" or "cancel" on the tool's stderr, and a
// command's "sh: 1: x: not found" says only that the command failed. Each such word, in any letter
// case, gets an invisible WORD JOINER (U+2060) after its first letter: it reads the same, but no
// longer matches. All other bytes pass unchanged.
class CommandErrorFilter {
public:
    // What can be passed on now; the last few bytes, which may begin a word, wait for more.
    QByteArray take(QByteArrayView chunk);
    // The bytes still waiting.
    QByteArray finish();

    // A whole text at once.
    static QByteArray apply(QByteArrayView text);

private:
    QByteArray m_waiting;
};

} // namespace keyloom
