// Port details on Windows: the friendly name Device Manager shows for a COM port ("USB Serial Port
// (COM3)"), found through SetupAPI among the present devices of the Ports class by the port's
// name. Nothing is opened but the device's registry key; what is not found stays empty.
#include "serial/port_details.h"

#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

namespace {

QString portNameOf(HDEVINFO set, SP_DEVINFO_DATA &info)
{
    const HKEY key
        = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                      reinterpret_cast<BYTE *>(name), &size);
    ::RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_SZ ? QString::fromWCharArray(name) : QString();
}

QString friendlyNameOf(HDEVINFO set, SP_DEVINFO_DATA &info)
{
    wchar_t name[256] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, &type,
                                             reinterpret_cast<BYTE *>(name),
                                             sizeof name - sizeof(wchar_t), nullptr)
        && !::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DEVICEDESC, &type,
                                                reinterpret_cast<BYTE *>(name),
                                                sizeof name - sizeof(wchar_t), nullptr))
        return {};
    QString text = QString::fromWCharArray(name);
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    return text;
}

} // namespace

PortDetails portDetails(const QString &devicePath, const QString &)
{
    PortDetails details;
    details.name = devicePath.startsWith(QLatin1String("\\\\.\\")) ? devicePath.mid(4) : devicePath;
    const HDEVINFO set
        = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return details;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        if (portNameOf(set, info).compare(details.name, Qt::CaseInsensitive) == 0) {
            details.friendlyName = friendlyNameOf(set, info);
            break;
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return details;
}
