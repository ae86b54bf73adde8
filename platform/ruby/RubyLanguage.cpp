/*
 * Checks and runs Ruby code for the script engine, doing all Ruby work on Ruby's own thread.
 * Create sets the interpreter up once, Compile keeps the code as UTF-8 and checks its syntax, and
 * Run executes it in a new module where each named object is a method and, if its name allows, a
 * constant. The objects are collected on the caller's thread, made current for the bridge while
 * the code runs, and released on the caller's thread afterwards. Ruby errors are caught by
 * rb_protect and turned into a ScriptFailure by TakeFailure.
 */
#include "platform/ruby/RubyLanguage.h"

#include "platform/ruby/RubyBridge.h"
#include "platform/ruby/RubyThread.h"
#include "platform/win32/CodePage.h"

#include <ruby.h>

#include <atomic>

namespace vlm::ruby {

namespace {

// Defined once in Ruby: the checks, the run in a module of its own, the reset after it, the failure's
// text and line, and the calls refused.
constexpr const char* kSetUp = R"RUBY(
module Velmora
  class ComError < RuntimeError
    attr_reader :hresult
  end

  BASELINE = global_variables
  # How long a killed thread may take for its ensure clauses before the run goes on without it.
  THREAD_END_SECONDS = 1

  def self.check(code)
    RubyVM::InstructionSequence.compile(code, '(rule)', '(rule)', 1)
    nil
  end

  def self.reset
    (global_variables - BASELINE).each { |name| eval("#{name} = nil") }
    started = Thread.list - [Thread.current]
    started.each(&:kill)
    started.each { |thread| thread.join(THREAD_END_SECONDS) }
  end

  def self.failure(error)
    places = error.is_a?(SyntaxError) ? [error.message] : Array(error.backtrace)
    line = places.map { |place| place[/\A\(rule\):(\d+)/, 1] }.compact.first.to_i
    hresult = error.is_a?(ComError) ? error.hresult : 0
    ["#{error.class}: #{error.message}", line, hresult]
  end

  def self.refuse(what) = raise(SecurityError, "#{what} is not allowed here")
end

# Defined at the top level, so that the code's constants are looked up in its module and then
# Object, never in Velmora.
def Velmora.run(code, names, objects)
  scope = Module.new
  scope.extend(scope)
  names.each_with_index do |name, index|
    object = objects[index]
    scope.define_singleton_method(name) { object }
    scope.const_set(name, object) if name.match?(/\A[A-Z]\w*\z/)
  end
  scope.module_eval(code, '(rule)', 1)
  nil
end

# Calls that would end or replace the process, fork it from a thread of many, take its signals, or
# start or wait for a child process (Ruby sees its children end only through a SIGCHLD handler of its
# own, which the process does not keep: it would reap the process's own children).
Velmora::REFUSED = %i[exit! exec fork trap system ` spawn popen wait wait2 waitpid waitpid2 waitall detach].freeze
module Kernel
  Velmora::REFUSED.each do |name|
    private define_method(name) { |*| Velmora.refuse(name) } if private_method_defined?(name)
  end
  alias_method :velmora_open, :open
  private :velmora_open
  private def open(path, *rest, **options, &block)
    Velmora.refuse('open of a command') if path.respond_to?(:to_str) && path.to_str.start_with?('|')
    velmora_open(path, *rest, **options, &block)
  end
end
[Kernel, Process, Signal, IO].each do |owner|
  Velmora::REFUSED.each do |name|
    owner.define_singleton_method(name) { |*| Velmora.refuse(name) } if owner.respond_to?(name, true)
  end
end
Encoding.default_external = Encoding::UTF_8
)RUBY";

// Shared by all engines and raised on whichever thread calls Run, hence atomic. The first run gets
// 1, so the default id 0 of a RunObjects is not given to a run.
std::atomic<unsigned long long> lastRun{0};

VALUE Velmora() {
    return rb_const_get(rb_cObject, rb_intern("Velmora"));
}

VALUE NewText(const std::string& text) {
    return rb_utf8_str_new(text.data(), static_cast<long>(text.size()));
}

// What the pending Ruby error says; clears it.
scripting::ScriptFailure TakeFailure() {
    // Fetched before it is cleared; leaving it set would let a later Ruby call see an error that
    // has been dealt with.
    VALUE error = rb_errinfo();
    rb_set_errinfo(Qnil);
    scripting::ScriptFailure failure;
    // Stays in place when there is no error object or when describing it fails, so a failure
    // always has some text.
    failure.text = u"Ruby stopped the code";
    if (NIL_P(error))
        return failure;
    int state = 0;
    // Protected because the description calls the error's own message method, which the script may
    // have defined and which may raise in turn.
    VALUE described = rb_protect(
        [](VALUE error) { return rb_funcall(Velmora(), rb_intern("failure"), 1, error); }, error, &state);
    rb_set_errinfo(Qnil);
    // Velmora.failure answers text, line and HRESULT; anything of another shape is ignored and the
    // general text kept.
    if (state || !RB_TYPE_P(described, T_ARRAY) || RARRAY_LEN(described) != 3)
        return failure;
    VALUE text = RARRAY_AREF(described, 0);
    failure.text = Utf8ToUtf16Preserving(std::string_view(RSTRING_PTR(text), RSTRING_LEN(text)));
    // The line comes from the first place that names the script, so "(rule):12:in ..." gives 12;
    // it is 0 when no place does.
    failure.line = static_cast<ULONG>(NUM2LONG(RARRAY_AREF(described, 1)));
    const long hresult = NUM2LONG(RARRAY_AREF(described, 2));
    // Only a ComError carries a code. For other errors hr keeps the value it has by default.
    if (hresult != 0)
        failure.hr = static_cast<HRESULT>(hresult);
    return failure;
}

// Sets the Ruby side up the first time; on Ruby's thread.
bool SetUp(scripting::ScriptFailure& failure) {
    // Needs no lock, as it is read and written on Ruby's thread only. It is set at the very end,
    // so a failed attempt is repeated by the next Create.
    static bool ready = false;
    if (ready)
        return true;
    int state = 0;
    rb_eval_string_protect(kSetUp, &state);
    if (state) {
        failure = TakeFailure();
        return false;
    }
    // Has to follow the script above, which creates the module the class is defined under.
    DefineObjectClass(Velmora());
    ready = true;
    return true;
}

struct RunArguments {
    VALUE code;
    VALUE names;
    std::size_t count;
};

// Runs under rb_protect, so it may raise anywhere. The wrapper at position i stands for the object
// at index i of the run, and names has the same order, which is how Velmora.run pairs them; the
// run must have been entered first.
VALUE RunCode(VALUE argument) {
    auto* run = reinterpret_cast<RunArguments*>(argument);
    VALUE objects = rb_ary_new_capa(static_cast<long>(run->count));
    for (std::size_t i = 0; i < run->count; ++i)
        rb_ary_push(objects, WrapObject(i));
    return rb_funcall(Velmora(), rb_intern("run"), 3, run->code, run->names, objects);
}

} // namespace

std::unique_ptr<scripting::ScriptLanguage> RubyLanguage::Create(scripting::ScriptFailure& failure) {
    bool ready = false;
    std::string why;
    // Two different failures are told apart: the work did not run on Ruby's thread, where why has
    // the reason, or it ran and SetUp filled in failure itself.
    if (!OnRubyThread([&] { ready = SetUp(failure); }, why)) {
        failure.text = Utf8ToUtf16Preserving(why);
        return nullptr;
    }
    if (!ready)
        return nullptr;
    return std::unique_ptr<scripting::ScriptLanguage>(new RubyLanguage);
}

bool RubyLanguage::Compile(std::u16string_view code, scripting::ScriptFailure& failure) {
    code_ = Utf16ToUtf8Preserving(code);
    // Cleared first, so a failed compilation also takes back an earlier successful one and Run
    // will not execute the new text.
    compiled_ = false;
    std::string why;
    const bool ran = OnRubyThread(
        [&] {
            int state = 0;
            VALUE text = NewText(code_);
            // Only compiles the code to find syntax errors and discards the result; nothing of the
            // script is executed until Run, which evaluates the text afresh.
            rb_protect([](VALUE text) { return rb_funcall(Velmora(), rb_intern("check"), 1, text); }, text,
                       &state);
            RB_GC_GUARD(text);
            if (state)
                failure = TakeFailure();
            else
                compiled_ = true;
        },
        why);
    if (!ran)
        failure.text = Utf8ToUtf16Preserving(why);
    return compiled_;
}

bool RubyLanguage::Run(std::span<const scripting::NamedObject> objects, scripting::ScriptFailure& failure) {
    // Without compiled code there is nothing to run, and that counts as success.
    if (!compiled_)
        return true;
    // Lives on the caller's stack for this run only. A wrapper the script has stored somewhere
    // survives it, but its id no longer matches a later run, so its calls fail instead of reaching
    // another object.
    RunObjects run;
    run.id = ++lastRun;
    std::vector<std::string> names;
    for (const scripting::NamedObject& object : objects) {
        // Objects and names are added together, so an index means the same in both.
        run.objects.emplace_back(object.object);
        names.push_back(Utf16ToUtf8Preserving(object.name));
    }
    bool succeeded = false;
    std::string why;
    const bool ran = OnRubyThread(
        [&] {
            // Must come before RunCode, since making wrappers reads the current run's id.
            RunObjects* outer = EnterRun(&run);
            RunArguments arguments{NewText(code_), rb_ary_new_capa(static_cast<long>(names.size())),
                                   names.size()};
            for (const std::string& name : names)
                rb_ary_push(arguments.names, NewText(name));
            int state = 0;
            rb_protect(RunCode, reinterpret_cast<VALUE>(&arguments), &state);
            // Keeps the code and the names in sight of the collector until the script has
            // finished, as the struct is otherwise passed on only as a number.
            RB_GC_GUARD(arguments.code);
            RB_GC_GUARD(arguments.names);
            if (state)
                failure = TakeFailure();
            // Saved now because the reset below reuses state.
            succeeded = state == 0;
            // Runs after failures as well, and only once the error has been taken. It clears
            // global variables the script added and ends its threads; the run is still current, so
            // the ensure clauses of those threads can still use its objects.
            rb_protect([](VALUE) { return rb_funcall(Velmora(), rb_intern("reset"), 0); }, Qnil, &state);
            // A failure of the reset is dropped and does not change the outcome of the run.
            rb_set_errinfo(Qnil);
            // Done before run goes out of scope, so currentRun is not left pointing at a destroyed
            // object.
            EnterRun(outer);
        },
        why);
    if (!ran)
        failure.text = Utf8ToUtf16Preserving(why);
    // run's references are released here, on the caller's thread.
    return ran && succeeded;
}

} // namespace vlm::ruby
