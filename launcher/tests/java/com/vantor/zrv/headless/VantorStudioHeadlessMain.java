package com.vantor.zrv.headless;

import com.vantor.testing.launcher.StandinUserInterface;

/** Stand-in for the headless main class: records how it was started. */
public final class VantorStudioHeadlessMain {
    private VantorStudioHeadlessMain() {
    }

    public static void main(String[] args) throws Exception {
        StandinUserInterface.run(VantorStudioHeadlessMain.class, args);
    }
}
