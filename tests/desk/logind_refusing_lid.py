'''logind as python3-dbusmock plays it, with a policy that refuses the right
to act on the lid (as polkit does outside an active local session): logind
then refuses the whole Inhibit request that asks for it.'''

import dbus

from dbusmock.templates import logind
# The template's names, which dbusmock reads from this module.
from dbusmock.templates.logind import BUS_NAME, MAIN_OBJ, MAIN_IFACE, SYSTEM_BUS, load, ListInhibitors  # noqa: F401


@dbus.service.method(MAIN_IFACE, in_signature='ssss', out_signature='h')
def Inhibit(self, what, who, why, mode):
    if 'handle-lid-switch' in what.split(':'):
        raise dbus.exceptions.DBusException('Permission denied', name='org.freedesktop.DBus.Error.AccessDenied')
    return logind.Inhibit(self, what, who, why, mode)
