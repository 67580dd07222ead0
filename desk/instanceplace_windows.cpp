#include "instanceplace.h"

#include "statefolder.h"

#include <windows.h>

#include <sddl.h>

namespace {

// The user's SID as text ("S-1-5-21-..."), empty with the reason in
// `problem` when the process token cannot tell.
QString userSid(QString *problem)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        *problem = QStringLiteral("cannot read the process token: %1").arg(qt_error_string(int(::GetLastError())));
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), '\0');
    QString sid;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.constData());
        wchar_t *text = nullptr;
        if (::ConvertSidToStringSidW(user->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            ::LocalFree(text);
        }
    }
    if (sid.isEmpty())
        *problem = QStringLiteral("cannot read the user's SID: %1").arg(qt_error_string(int(::GetLastError())));
    ::CloseHandle(token);
    return sid;
}

} // namespace

InstancePlace instancePlace(QString *problem)
{
    QString reason;
    const QString folder = stateFolder();
    if (!makePrivateFolder(folder, &reason)) {
        if (problem)
            *problem = reason;
        return {};
    }
    const QString sid = userSid(&reason);
    DWORD session = 0;
    if (sid.isEmpty() || !::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
        if (problem)
            *problem = reason.isEmpty() ? QStringLiteral("cannot read the session's number") : reason;
        return {};
    }
    // Every user's pipes share one name space: the name holds whose and
    // which session's copy listens on it.
    return {folder + QStringLiteral("/veltrin-upgrade.lock"),
            QStringLiteral("veltrin-upgrade-%1-%2").arg(sid).arg(session), folder};
}

void allowOtherCopyToComeForward()
{
    // The copy the user just started may hand its right to the foreground on.
    ::AllowSetForegroundWindow(ASFW_ANY);
}
