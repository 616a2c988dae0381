package com.vantor.core.platform;

public final class WindowsRegistry {
    public static final int HKEY_CLASSES_ROOT = 0x80000000;
    public static final int HKEY_CURRENT_USER = 0x80000001;
    public static final int HKEY_LOCAL_MACHINE = 0x80000002;
    public static final int HKEY_USERS = 0x80000003;
    public static final int HKEY_CURRENT_CONFIG = 0x80000005;

    public static native String readRegistryStringValue(int rootKey, String subKey, String valueName);
}
