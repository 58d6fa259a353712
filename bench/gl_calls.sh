#!/bin/sh
# Builds a small library that counts OpenGL calls when preloaded into the client
# (LD_PRELOAD): every gl* function libGL exports, and those GLEW looks up through
# glXGetProcAddress, passes through a stub that counts it and jumps on; every 60th buffer swap
# (glfwSwapBuffers) it writes "GL calls a frame: N" to standard error, the mean of those 60
# frames. The stubs do not know the functions' arguments and need not: they only jump.
# x86-64 only. Usage: bench/gl_calls.sh <output folder>; prints the library's path.
set -e
out=$(mkdir -p "$1" && cd "$1" && pwd)
libgl=$(ldconfig -p | awk '/libGL\.so\.1 / { print $NF; exit }')
[ -n "$libgl" ] || { echo "no libGL.so.1" >&2; exit 1; }
# In the order `strcmp` sorts them, for the binary search.
nm -D --defined-only "$libgl" | awk '$2 == "T" && $3 ~ /^gl[A-Z]/ && $3 !~ /^glX/ { print $3 }' | LC_ALL=C sort -u > "$out/names.txt"
{
  echo '    .text'
  i=0
  while read -r name; do
    echo "    .globl $name"
    echo "    .type $name, @function"
    echo "$name:"
    echo "    lock incq gl_calls(%rip)"
    echo "    jmp *gl_real+$((8 * i))(%rip)"
    i=$((i + 1))
  done < "$out/names.txt"
  echo '    .section .note.GNU-stack,"",@progbits'
} > "$out/stubs.S"
count=$(wc -l < "$out/names.txt")
{
  echo '#define _GNU_SOURCE'
  echo '#include <dlfcn.h>'
  echo '#include <stdio.h>'
  echo '#include <string.h>'
  echo "#define COUNT $count"
  echo 'static const char* const names[COUNT] = {'
  sed 's/.*/    "&",/' "$out/names.txt"
  echo '};'
  cat <<'EOF'
// Hidden, so that the stubs reach them relative to their own address.
__attribute__((visibility("hidden"))) unsigned long long gl_calls;
__attribute__((visibility("hidden"))) void* gl_real[COUNT];
static void* (*real_get_proc)(const unsigned char*);
static void (*real_swap)(void*);
static unsigned long long frames, calls_at_start;

__attribute__((constructor)) static void resolve(void) {
    for (int i = 0; i < COUNT; i++)
        gl_real[i] = dlsym(RTLD_NEXT, names[i]);
    real_get_proc = (void* (*)(const unsigned char*))dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    real_swap = (void (*)(void*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
}

static int find(const char* name) {
    int low = 0, high = COUNT - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = strcmp(names[mid], name);
        if (c == 0)
            return mid;
        if (c < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

// A looked-up function goes through its stub too, the stub jumping to what the driver gave.
static void* get_proc(const unsigned char* name) {
    void* real = real_get_proc ? real_get_proc(name) : 0;
    const int i = find((const char*)name);
    if (i < 0 || !real)
        return real;
    gl_real[i] = real;
    return dlsym(RTLD_DEFAULT, (const char*)name);
}

void* glXGetProcAddressARB(const unsigned char* name) { return get_proc(name); }
void* glXGetProcAddress(const unsigned char* name) { return get_proc(name); }

void glfwSwapBuffers(void* window) {
    if (real_swap)
        real_swap(window);
    if (++frames % 60 == 0) {
        fprintf(stderr, "GL calls a frame: %llu\n", (gl_calls - calls_at_start) / 60);
        calls_at_start = gl_calls;
    }
}
EOF
} > "$out/counter.c"
cc -shared -fPIC -O2 -o "$out/gl_calls.so" "$out/counter.c" "$out/stubs.S" -ldl
echo "$out/gl_calls.so"
