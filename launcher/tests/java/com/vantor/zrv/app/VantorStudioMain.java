package com.vantor.zrv.app;

import com.vantor.testing.launcher.StandinUserInterface;

/** Stand-in for the user interface's main class: records how it was started. */
public final class VantorStudioMain {
    private VantorStudioMain() {
    }

    public static void main(String[] args) throws Exception {
        StandinUserInterface.run(VantorStudioMain.class, args);
    }
}
