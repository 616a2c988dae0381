; LLVM 8 style IR: untyped byval and sret parameter attributes. The process
; function passes a struct by value to a helper that doubles the sum of its
; fields into the output, and builds it through an sret call.
%struct.Pair = type { float, float }

define void @make_pair(%struct.Pair* noalias sret %result, float %a, float %b) {
  %first = getelementptr %struct.Pair, %struct.Pair* %result, i32 0, i32 0
  store float %a, float* %first
  %second = getelementptr %struct.Pair, %struct.Pair* %result, i32 0, i32 1
  store float %b, float* %second
  ret void
}

define float @pair_sum(%struct.Pair* nocapture readonly byval align 8 %pair) noinline {
  %first = getelementptr %struct.Pair, %struct.Pair* %pair, i32 0, i32 0
  %a = load float, float* %first
  %second = getelementptr %struct.Pair, %struct.Pair* %pair, i32 0, i32 1
  %b = load float, float* %second
  %sum = fadd float %a, %b
  %double = fmul float %sum, 2.0
  ret float %double
}

define i64 @old_sizeof() {
  ret i64 8
}

define void @old_construct(i8* %instance, i8* %mono) {
  ret void
}

define void @old_instance(i8* %instance) {
  ret void
}

define void @old_init(i8* %instance, i8* %views) {
  ret void
}

define i32 @old_process(i8* %instance, i8** %in, i64 %inMask, i8** %out, i64* %outMask, i8* %evIn, i8* %evOut) {
  %pair = alloca %struct.Pair, align 8
  %inPtr = load i8*, i8** %in
  %x = bitcast i8* %inPtr to float*
  %x0 = load float, float* %x
  %x1p = getelementptr float, float* %x, i64 1
  %x1 = load float, float* %x1p
  call void @make_pair(%struct.Pair* sret %pair, float %x0, float %x1)
  %r = call float @pair_sum(%struct.Pair* byval align 8 %pair)
  %outPtr = load i8*, i8** %out
  %y = bitcast i8* %outPtr to float*
  store float %r, float* %y
  ret i32 0
}
