package com.vantor.testing.launcher;

import com.vantor.core.platform.WindowsPlatform;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * What the stand-in main classes do. The folder $VANTOR_STANDIN_DIR receives the file "record" (the main class,
 * every argument with its length in UTF-16 units, a few system properties and the machine's options, then "end")
 * and the file "events" (one line per action). $VANTOR_STANDIN_ACTIONS lists the actions, comma-separated:
 * close-splash, wait:NAME (until the file NAME exists in the folder), throw, exit:CODE, child, orphan, thread.
 */
public final class StandinUserInterface {
    private static final String[] PROPERTIES = {"java.class.path", "java.library.path", "user.dir", "java.home"};

    private StandinUserInterface() {
    }

    public static void run(Class<?> mainClass, String[] args) throws Exception {
        String folderName = System.getenv("VANTOR_STANDIN_DIR");
        if (folderName == null) {
            System.out.println("VANTOR_STANDIN_DIR is not set");
            return;
        }
        Path folder = Path.of(folderName);
        StringBuilder record = new StringBuilder();
        record.append("class\t").append(mainClass.getName()).append('\n');
        for (String a : args)
            record.append("arg\t").append(a).append('\t').append(a.length()).append('\n');
        for (String name : PROPERTIES)
            record.append("property\t").append(name).append('\t').append(System.getProperty(name)).append('\n');
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments())
            record.append("jvm\t").append(option).append('\n');
        record.append("end\n");
        Files.writeString(folder.resolve("record"), record.toString(), StandardCharsets.UTF_8);

        String actions = System.getenv("VANTOR_STANDIN_ACTIONS");
        if (actions == null || actions.isEmpty())
            return;
        for (String action : actions.split(","))
            perform(folder, action, args);
    }

    private static void perform(Path folder, String action, String[] args) throws Exception {
        if (action.equals("close-splash")) {
            long window = splashWindow(args);
            System.loadLibrary("core-platform");
            event(folder, "closed\t" + WindowsPlatform.closeWindowImpl(window));
        } else if (action.startsWith("wait:")) {
            Path file = folder.resolve(action.substring(5));
            long deadline = System.nanoTime() + 60_000_000_000L;
            while (!Files.exists(file) && System.nanoTime() < deadline)
                Thread.sleep(10);
            event(folder, (Files.exists(file) ? "waited\t" : "timeout\t") + file.getFileName());
        } else if (action.equals("throw")) {
            throw new IllegalStateException("stand-in failure");
        } else if (action.startsWith("exit:")) {
            System.exit(Integer.parseInt(action.substring(5)));
        } else if (action.equals("child")) {
            Process child = new ProcessBuilder("sleep", "300").start();
            event(folder, "child\t" + child.pid());
        } else if (action.equals("orphan")) {
            // The shell ends at once; its sleep is left without a parent.
            Path pidFile = folder.resolve("orphan");
            new ProcessBuilder("sh", "-c", "sleep 300 > /dev/null 2>&1 & echo $! > \"$0\"", pidFile.toString())
                    .start().waitFor();
            event(folder, "orphan\t" + Files.readString(pidFile).trim());
        } else if (action.equals("thread")) {
            Thread worker = new Thread(() -> {
                try {
                    Thread.sleep(300);
                    event(folder, "thread-done");
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
            });
            worker.setDaemon(false);
            worker.start();
        } else {
            throw new IllegalArgumentException("unknown action " + action);
        }
    }

    private static long splashWindow(String[] args) {
        for (String a : args) {
            if (a.startsWith("-DsplashHWND=0x"))
                return Long.parseUnsignedLong(a.substring("-DsplashHWND=0x".length()), 16);
        }
        return 0;
    }

    private static synchronized void event(Path folder, String line) throws IOException {
        Files.writeString(folder.resolve("events"), line + "\n", StandardCharsets.UTF_8, StandardOpenOption.CREATE,
                StandardOpenOption.APPEND);
    }
}
