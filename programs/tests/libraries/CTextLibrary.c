/* A library for Run Dynamic Library written in C, as a user would write one: it declares the string
   allocator itself and links libvlmplatform. */
#include <string.h>
#include <uchar.h>

typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length);
unsigned int SysStringLen(BSTR text);
void SysFreeString(BSTR text);

#define C_LIBRARY_EXPORT __attribute__((visibility("default")))

C_LIBRARY_EXPORT BSTR Hello(BSTR a, BSTR b, BSTR c, BSTR d, BSTR e) {
    (void)a, (void)b, (void)c, (void)d, (void)e;
    return SysAllocString(u"Hello from C");
}

/* "Hello, " and the first argument, built in a string allocated first with room for both. */
C_LIBRARY_EXPORT BSTR Greet(BSTR a, BSTR b, BSTR c, BSTR d, BSTR e) {
    (void)b, (void)c, (void)d, (void)e;
    BSTR greeting = SysAllocString(u"Hello, ");
    if (!greeting)
        return NULL;
    const unsigned int start = SysStringLen(greeting), length = SysStringLen(a);
    BSTR answer = SysAllocStringLen(NULL, start + length);
    if (answer) {
        memcpy(answer, greeting, start * sizeof(OLECHAR));
        if (length)
            memcpy(answer + start, a, length * sizeof(OLECHAR));
    }
    SysFreeString(greeting);
    return answer;
}
