// JNI natives of com.vantor.graphics.Bitmap. Buffers and the kernel are
// checked against the sizes given before anything is read or written; a
// mismatch changes nothing and throws IllegalArgumentException.
#include "ui/jni/Jni.h"
#include "ui/raster-core/Raster.h"

#include <vector>

using ui::jni::DirectBuffer;

extern "C" {

JNIEXPORT void JNICALL Java_com_vantor_graphics_Bitmap_convolute(JNIEnv* env, jclass, jobject dstBuffer,
                                                                 jobject srcBuffer, jint width, jint height,
                                                                 jint stride, jint kernelWidth, jint kernelHeight,
                                                                 jint shift, jshortArray kernel, jint mode,
                                                                 jint centerX, jint centerY, jfloat gamma)
{
    // The braces fill the fields in the order the struct declares them. Nearly all are 32-bit
    // integers, so two swapped fields would still compile.
    const ui::raster_core::Convolution c{width, height, stride,  kernelWidth, kernelHeight,
                                         shift, mode,   centerX, centerY,     gamma};
    const DirectBuffer dst(env, dstBuffer);
    const DirectBuffer src(env, srcBuffer);
    const char* problem = nullptr;
    if (!dst.valid() || !src.valid() || !kernel) {
        problem = "convolute: the images must be direct buffers and the kernel an array";
    } else {
        // The length is asked for only after the null test above, since GetArrayLength needs a
        // real array.
        const jsize length = env->GetArrayLength(kernel);
        problem = ui::raster_core::checkConvolution(c, dst.capacity, src.capacity, length);
        if (!problem) {
            // A copy, so that the pass runs without pinning the array.
            std::vector<int16_t> weights(static_cast<size_t>(length));
            // The whole array is copied, even when it is longer than kernelWidth * kernelHeight.
            // The region is exactly the array's own length, so it cannot run out of bounds.
            env->GetShortArrayRegion(kernel, 0, length, weights.data());
            ui::raster_core::convolute(dst.address, src.address, weights.data(), c);
        }
    }
    // A Java exception only becomes pending and does not unwind C++ code, so the throw comes last,
    // after the weights are gone.
    if (problem)
        ui::jni::throwIllegalArgument(env, problem);
}

JNIEXPORT void JNICALL Java_com_vantor_graphics_Bitmap_shiftArea(JNIEnv* env, jclass, jobject buffer, jint dx, jint dy,
                                                                 jint width, jint height, jint stride, jint rowCount)
{
    const DirectBuffer pixels(env, buffer);
    // The capacity is used only when the buffer is valid. dx and dy are not checked here:
    // shiftArea itself has to cope with offsets of any size.
    const char* problem = pixels.valid()
                              ? ui::raster_core::checkShiftArea(width, height, stride, rowCount, pixels.capacity)
                              : "shiftArea: the bitmap must be a direct buffer";
    if (problem) {
        // The return is needed because the pending exception would not keep shiftArea from
        // running.
        ui::jni::throwIllegalArgument(env, problem);
        return;
    }
    ui::raster_core::shiftArea(pixels.address, dx, dy, width, height, stride, rowCount);
}

} // extern "C"
