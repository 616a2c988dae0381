package com.vantor.testing;

import java.util.Arrays;

/** Checks for the Java drivers of native tests: a failure prints one line and ends the machine with code 3. */
public final class Checks {
    private Checks() {}

    public static void fail(String message)
    {
        System.out.println("FAIL: " + message);
        System.out.flush();
        System.exit(3);
    }

    public static void check(boolean condition, String message)
    {
        if (!condition)
            fail(message);
    }

    public static void equal(Object expected, Object actual, String message)
    {
        boolean same = expected == null ? actual == null
                       : expected.getClass().isArray()
                           ? Arrays.deepEquals(new Object[] {expected}, new Object[] {actual})
                           : expected.equals(actual);
        if (!same)
            fail(message + ": expected " + text(expected) + ", got " + text(actual));
    }

    /** Runs the action and answers the exception it must throw, of the given class. */
    public static <T extends Throwable> T expectThrows(Class<T> type, Runnable action, String message)
    {
        try {
            action.run();
        } catch (Throwable t) {
            if (type.isInstance(t))
                return type.cast(t);
            fail(message + ": expected " + type.getName() + ", got " + t);
        }
        fail(message + ": expected " + type.getName() + ", nothing was thrown");
        return null;
    }

    /** For natives declared to throw checked exceptions. */
    public interface ThrowingAction {
        void run() throws Exception;
    }

    public static Runnable unchecked(ThrowingAction action)
    {
        return () ->
        {
            try {
                action.run();
            } catch (RuntimeException e) {
                throw e;
            } catch (Exception e) {
                throw new WrappedException(e);
            }
        };
    }

    /** The checked exception that an unchecked action threw. */
    public static <T extends Exception> T expectChecked(Class<T> type, ThrowingAction action, String message)
    {
        WrappedException wrapped = expectThrows(WrappedException.class, unchecked(action), message);
        if (!type.isInstance(wrapped.getCause()))
            fail(message + ": expected " + type.getName() + ", got " + wrapped.getCause());
        return type.cast(wrapped.getCause());
    }

    public static final class WrappedException extends RuntimeException {
        private static final long serialVersionUID = 1L;

        WrappedException(Exception cause) { super(cause); }
    }

    private static String text(Object value)
    {
        if (value != null && value.getClass().isArray())
            return Arrays.deepToString(new Object[] {value});
        return String.valueOf(value);
    }
}
