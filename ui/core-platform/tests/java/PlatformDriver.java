import static com.vantor.testing.Checks.check;
import static com.vantor.testing.Checks.equal;
import static com.vantor.testing.Checks.expectChecked;
import static com.vantor.testing.Checks.expectThrows;

import com.vantor.core.platform.MemoryMappedFile;
import com.vantor.core.platform.NamedSemaphore;
import com.vantor.core.platform.NativeMath;
import com.vantor.core.platform.NativeMemoryBlock;
import com.vantor.core.platform.NativeSearchTerm;
import com.vantor.core.platform.NativeUTF8String;
import com.vantor.core.platform.Platform;
import com.vantor.core.platform.SharedMemory;
import com.vantor.core.platform.WindowsPlatform;
import com.vantor.core.platform.WindowsRegistry;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Locale;

/** Drives the platform natives; the first argument names the scenario, the others are its inputs. */
public final class PlatformDriver {
    public static void main(String[] args) throws Exception
    {
        System.loadLibrary("core-platform");
        switch (args[0]) {
            case "waveform" -> waveform();
            case "conversions" -> conversions();
            case "search" -> search();
            case "ipc" -> ipc(args[1], args[2], args[3]);
            case "registry" -> registry();
            case "system" -> system(args[1], args[2], args[3]);
            case "release-failure" -> releaseFailure(args[1]);
            case "crash" -> Platform.simulateCrashInNativeCode();
            default -> throw new IllegalArgumentException(args[0]);
        }
        System.out.println("OK");
    }

    private static float[] pairs(float[] samples, int bins, double start, double step) {
        ByteBuffer out = ByteBuffer.allocateDirect(bins * 8).order(ByteOrder.nativeOrder());
        NativeMath.calculateWaveformMinMaxPairsMono(samples, bins, out, start, step);
        float[] values = new float[bins * 2];
        out.asFloatBuffer().get(values);
        return values;
    }

    private static void waveform() {
        float[] samples = {0.5f, -0.25f, 0.75f, -1.0f};
        equal(new float[] {-0.25f, 0.5f, -0.25f, 0.75f, -1.0f, 0.75f}, pairs(samples, 3, 0.0, 1.0), "bins [0,1], [1,2], [2,3]");
        equal(new float[] {0.0f, 0.0f, 0.0f, 0.5f}, pairs(samples, 2, -2.0, 1.0), "start before the samples");
        expectThrows(IllegalArgumentException.class,
                () -> NativeMath.calculateWaveformMinMaxPairsMono(samples, 3, ByteBuffer.allocateDirect(23), 0, 1),
                "output buffer one byte short");
        expectThrows(IllegalArgumentException.class,
                () -> NativeMath.calculateWaveformMinMaxPairsMono(samples, 3, ByteBuffer.allocate(24), 0, 1),
                "heap output buffer");
        expectThrows(IllegalArgumentException.class,
                () -> NativeMath.calculateWaveformMinMaxPairsMono(samples, -1, ByteBuffer.allocateDirect(8), 0, 1),
                "negative bin count");
    }

    private static ByteBuffer bytes(int... values) {
        ByteBuffer b = ByteBuffer.allocateDirect(values.length);
        for (int v : values)
            b.put((byte) v);
                return b;
            }

            private static void conversions()
            {
                short[] target = new short[5];
                NativeMath.convertI8ToShort(bytes(0, 128, 255), target, 1, 3);
                equal(new short[] {0, -32768, 0, 32512, 0}, target, "I8");
                ByteBuffer floats = ByteBuffer.allocateDirect(12).order(ByteOrder.LITTLE_ENDIAN);
                floats.putFloat(1.0f).putFloat(-1.0f).putFloat(0.99999f);
                short[] fromFloats = new short[3];
                NativeMath.convertF32LEToShort(floats, fromFloats, 0, 3);
                equal(new short[] {32767, -32768, 32767}, fromFloats, "F32");
                short[] fromInts = new short[2];
                NativeMath.convertI24LEToShort(bytes(0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF), fromInts, 0, 2);
                equal(new short[] {0x1234, -1}, fromInts, "I24");
                // More than one staging chunk.
                ByteBuffer many = ByteBuffer.allocateDirect(2 * 3000).order(ByteOrder.LITTLE_ENDIAN);
                for (int i = 0; i < 3000; ++i)
                    many.putShort((short)(i * 7));
                short[] all = new short[3000];
                NativeMath.convertI16LEToShort(many, all, 0, 3000);
                for (int i = 0; i < 3000; ++i)
                    check(all[i] == (short)(i * 7), "I16 value " + i);
                expectThrows(
                    IllegalArgumentException.class,
                    () -> NativeMath.convertI32LEToShort(bytes(1, 2, 3), new short[1], 0, 1), "source one byte short");
                expectThrows(IllegalArgumentException.class,
                             ()
                                 -> NativeMath.convertI8ToShort(bytes(1, 2), new short[2], 1, 2),
                             "target too short for its offset");
                expectThrows(IllegalArgumentException.class,
                             () -> NativeMath.convertI8ToShort(bytes(1, 2), new short[2], -1, 1), "negative offset");
                expectThrows(IllegalArgumentException.class,
                             () -> NativeMath.convertI8ToShort(bytes(1, 2), null, 0, 1), "no target");
            }

            private static long nativeText(String text)
            {
                return NativeUTF8String.create(text.getBytes(StandardCharsets.UTF_8));
            }

            private static boolean asWord(String term, String text)
            {
                long t = NativeSearchTerm.create(term, term.toLowerCase(Locale.ROOT), term.toUpperCase(Locale.ROOT));
                byte[] data = text.getBytes(StandardCharsets.UTF_8);
                long address = NativeUTF8String.create(data);
                boolean found = NativeSearchTerm.isContainedAsWordIn(t, address, data.length);
                NativeUTF8String.dispose(address);
                NativeSearchTerm.dispose(t);
                return found;
            }

            private static void search()
            {
                check(asWord("bar", "fooBar"), "bar in fooBar");
                check(asWord("bar", "foo bar"), "bar in foo bar");
                check(!asWord("bar", "foobar"), "bar not in foobar");
                check(asWord("port", "MIDI port"), "port in MIDI port");
                check(!asWord("port", "MIDIPort"), "port not in MIDIPort");

                long a = nativeText("a");
                long ab = nativeText("ab");
                equal(-1, NativeUTF8String.compare(a, 1, ab, 2), "'a' vs 'ab'");
                long upper = nativeText("AB");
                equal(0, NativeUTF8String.compareIgnoreCase(ab, 2, upper, 2), "'ab' vs 'AB' ignoring case");
                for (long s : new long[] {a, ab, upper})
                    NativeUTF8String.dispose(s);

                String longTerm = "x".repeat(1024) + "y";
                long term = NativeSearchTerm.create(longTerm, longTerm, longTerm.toUpperCase(Locale.ROOT));
                long text = nativeText("x".repeat(1024));
                check(NativeSearchTerm.isContainedIn(term, text, 1024), "a term over 1024 bytes is cut");
                check(NativeSearchTerm.isContainedInIgnoreCase(term, text, 1024), "the cut term ignoring case");
                NativeUTF8String.dispose(text);
                NativeSearchTerm.dispose(term);
                NativeSearchTerm.dispose(0);
            }

            private static void ipc(String semaphoreName, String memoryName, String peer) throws Exception
            {
                long semaphore = NamedSemaphore.createServerNative(semaphoreName, 0);
                check(semaphore != 0, "server semaphore");
                check(!NamedSemaphore.tryAquire(semaphore), "a fresh server semaphore has the count it was given");
                long memory = SharedMemory.createServerNative(memoryName, 4096);
                check(memory != 0, "server shared memory");
                ByteBuffer block =
                    NativeMemoryBlock.allocateByteBuffer(SharedMemory.getSharedMemoryAddress(memory), 4096);
                for (int i = 0; i < 4096; ++i)
                    check(block.get(i) == 0, "the block starts zeroed");
                block.put("from the user interface".getBytes(StandardCharsets.UTF_8));

                Process child = new ProcessBuilder(peer, semaphoreName, memoryName, "4096").inheritIO().start();
                check(NamedSemaphore.timedAquire(semaphore, 30.0), "the peer released the semaphore");
                equal(0, child.waitFor(), "the peer's exit code");
                byte[] answer = new byte[15];
                block.get(64, answer);
                equal("from the engine", new String(answer, StandardCharsets.UTF_8), "the peer's answer");

                long client = NamedSemaphore.createClientNative(semaphoreName);
                NamedSemaphore.release(client, 2);
                check(NamedSemaphore.tryAquire(semaphore) && NamedSemaphore.tryAquire(semaphore),
                      "client and server share");
                check(!NamedSemaphore.tryAquire(semaphore), "no count left");
                long clientMemory = SharedMemory.createClientNative(memoryName, 4096);
                check(clientMemory != 0, "client shared memory");
                equal(0L, SharedMemory.createClientNative(memoryName, 8192), "a client asking for more than exists");
                SharedMemory.destroy(clientMemory);
                NamedSemaphore.dispose(client);
                NamedSemaphore.dispose(semaphore);
                SharedMemory.destroy(memory);
                NamedSemaphore.dispose(0);
                SharedMemory.destroy(0);

                IOException missing = expectChecked(
                    IOException.class,
                    () -> NamedSemaphore.createClientNative(semaphoreName), "the server's name went with it");
                equal("Could not create named client semaphore", missing.getMessage(), "client failure text");
                IOException refused = expectChecked(
                    IOException.class, () -> NamedSemaphore.createServerNative("a/b", 0), "a name with a slash");
                equal("Could not create named server semaphore", refused.getMessage(), "server failure text");
                equal(0L, SharedMemory.createClientNative(memoryName, 4096), "the block's name went with it");
            }

            private static void registry()
            {
                equal("/opt/vantor",
                      WindowsRegistry.readRegistryStringValue(WindowsRegistry.HKEY_CURRENT_USER, "Software\\Vantor",
                                                              "InstallPath"),
                      "a stored value");
                equal(null,
                      WindowsRegistry.readRegistryStringValue(WindowsRegistry.HKEY_CURRENT_USER, "Software\\Vantor",
                                                              "Missing"),
                      "a missing value");
                equal(null, WindowsRegistry.readRegistryStringValue(0x1234, "Software\\Vantor", "InstallPath"),
                      "an unknown root");
            }

            private static void system(String hostName, String mappedFile, String openLog) throws Exception
            {
                equal(hostName, Platform.getNativeComputerName(), "computer name");
                check(Platform.getProcessMemoryUsage() > 0, "memory usage");
                check(!Platform.supportsWindowsDpiAwareFunctionality(), "no DPI functions");
                check(!WindowsPlatform.SetProcessDpiAwareness(), "no DPI awareness");
                Platform.initThreadForBackgroundIONative();
                check(!WindowsPlatform.closeWindowImpl(0x400001L), "no display, nothing closed");

                long file = MemoryMappedFile.mapFile(mappedFile, false);
                check(file != 0, "mapped file");
                ByteBuffer view = NativeMemoryBlock.allocateByteBuffer(MemoryMappedFile.getAddress(file),
                                                                       MemoryMappedFile.getLength(file));
                byte[] contents = new byte[(int)MemoryMappedFile.getLength(file)];
                view.get(contents);
                equal("mapped through the natives", new String(contents, StandardCharsets.UTF_8), "mapped contents");
                check(MemoryMappedFile.unmap(file), "unmap");
                check(MemoryMappedFile.unmap(0), "unmap of nothing");
                equal(0L, MemoryMappedFile.mapFile(mappedFile + ".missing", false), "missing file");

                long block = NativeMemoryBlock.allocateMemory(64);
                ByteBuffer zeroed = NativeMemoryBlock.allocateByteBuffer(block, 64);
                for (int i = 0; i < 64; ++i)
                    check(zeroed.get(i) == 0, "allocated memory is zeroed");
                NativeMemoryBlock.free(block);

                check(!WindowsPlatform.ShellExecute(0, "open", "/tmp/some file.txt", null, null, 1), "opened");
                check(WindowsPlatform.ShellExecute(0, "print", "/tmp/some file.txt", null, null, 1),
                      "an unknown operation fails");
                for (int i = 0; i < 1000 && !new java.io.File(openLog).exists(); ++i)
                    Thread.sleep(10);
                check(new java.io.File(openLog).exists(), "the opener ran");
            }

            private static void releaseFailure(String name) throws Exception
            {
                long semaphore = NamedSemaphore.createServerNative(name, 0);
                NamedSemaphore.release(semaphore, -1);
            }
    }
