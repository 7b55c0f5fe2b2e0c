/*
 * Turns chained registration calls into type-erased records that a script binding can read and
 * call. Each call adds a Member or an Overload to the ClassInfo behind info_, with a generic
 * callable working on Value and, where the types allow, a fast thunk working on ArgSource and
 * ResultSink. The fast thunks capture nothing and get their state back through a const void*.
 * last_ remembers the newest overload or constructor, so names() belongs right after the
 * registration it describes.
 */
#pragma once
// The registration builders: Class<T> and Enum<E>.
#include "engine/core/ReflectCall.h"

namespace engine::reflect {

// ---- the class builder -----------------------------------------------------------

template <class T>
class Class {
 public:
  // Writes the class-wide facts into the record and publishes it last. The chained calls that
  // follow keep filling the same record, so members arrive after publication.
  explicit Class(std::string fullName, std::string description = {}, ClassKind kind = defaultKind()) : info_(classOf<T>()) {
    info_->fullName = std::move(fullName);
    info_->description = std::move(description);
    info_->kind = kind;
    info_->type = &typeid(T);
    if (const char* file = Registry::registeringFile()) info_->sourceFile = file;
    if constexpr (std::is_base_of_v<Object, T>) {
      info_->toObject = [](void* p) { return static_cast<Object*>(p); };
      // Returns o itself and not the dynamic_cast result: self() later casts the void* back
      // through Object*, which would give a wrong address if T* and Object* differ.
      info_->fromObject = [](Object* o) -> void* { return dynamic_cast<T*>(o) ? o : nullptr; };
      info_->isInstance = [](Object* o) { return dynamic_cast<T*>(o) != nullptr; };
      info_->isComponent = std::is_base_of_v<Component, T>;
      // Abstract components and those without a default constructor get no create function here.
      if constexpr (std::is_base_of_v<Component, T> && std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        info_->create = []() -> Object* { return MakeComponent<T>().release(); };
    }
    if constexpr (IsValueType<T>) {
      info_->box = [](const void* p) { return Value(*static_cast<const T*>(p)); };
      // Copies by assignment, so out must already point to a live T. When v holds another type it
      // returns false and leaves out untouched.
      info_->unbox = [](const Value& v, void* out) {
        if (auto* t = v.tryAs<T>()) {
          *static_cast<T*>(out) = *t;
          return true;
        }
        return false;
      };
      info_->valueSize = sizeof(T);
    }
    Registry::instance().publish(info_);
  }

  // The system the class's frame time counts under in profiles, where its folder would mislead.
  Class& system(std::string name) {
    info_->system = std::move(name);
    return *this;
  }

  // More members for a class registered elsewhere (a facility above it adds its statics).
  static Class Extend() { return Class(classOf<T>()); }

  // The order of the tests matters: a class derived from Object is an Object even if it would also
  // pass as a value type. Whatever matches neither is a Record. Static is never deduced and has to
  // be passed in, as Random does.
  static constexpr ClassKind defaultKind() {
    if constexpr (std::is_base_of_v<Object, T>) return ClassKind::Object;
    else if constexpr (IsValueType<T>) return ClassKind::ValueType;
    else return ClassKind::Record;
  }

  template <class B>
  Class& base() {
    static_assert(std::is_base_of_v<B, T>);
    // The record has a single base slot, so a second call would replace the first base.
    info_->base = classOf<B>();
    if constexpr (std::is_base_of_v<Object, T>) {
      info_->toBase = [](void* p) { return p; };  // objects travel as Object*
      info_->baseAtFixedOffset = true;
    } else {
      // The cast goes through T* so that the address is adjusted when B does not lie at the start
      // of T; casting the void* straight to B* would skip that.
      info_->toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
      // Only a virtual base lies at a distance that differs between objects, and only from
      // a virtual base is the cast down ill-formed.
      info_->baseAtFixedOffset = requires(B* b) { static_cast<T*>(b); };
    }
    return *this;
  }

  // Recovers the instance from the untyped pointer the thunks receive. A void* must be cast back
  // to the type it was made from, hence the stop at Object* for engine objects. Nothing is
  // checked: p must really point to a T.
  static T* self(void* p) {
    if constexpr (std::is_base_of_v<Object, T>) {
      return static_cast<T*>(static_cast<Object*>(p));
    } else {
      return static_cast<T*>(p);
    }
  }

  // A data member of T or of a base of T.
  template <class M, class C>
    requires std::is_base_of_v<C, T>
  Class& field(std::string name, M C::*ptr, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Field);
    m.type = Convert<Bare<M>>::type();
    // Passing M& lets a non-const container member come back as a live view tied to the owner o,
    // where a const one is converted by value.
    m.get = [ptr](void* s, const Owner& o) -> Value { return ResultToValue<M&>(static_cast<C*>(self(s))->*ptr, o); };
    // A const member gets no setter, neither here nor on the fast path below.
    if constexpr (!std::is_const_v<M>)
      m.set = [ptr](void* s, const Value& v) { static_cast<C*>(self(s))->*ptr = MemberValue<M>(v); };
    // Members with a view stay on the generic path, since the fast getter receives no owner to tie
    // the view to.
    if constexpr (!HasView<Bare<M>>) {
      // The member pointer is put on the heap because the thunks cannot capture it. Getter and
      // setter share it, and each holds a reference that keeps it alive.
      auto data = std::make_shared<M C::* const>(ptr);
      m.get.data = data;
      m.get.fast = [](const void* d, void* s, ResultSink& out) {
        FastResult<M&>(out, static_cast<C*>(self(s))->*(*static_cast<M C::* const*>(d)));
      };
      // Floating-point members also get a getter that returns a plain double without going through
      // a ResultSink.
      if constexpr (std::is_floating_point_v<Bare<M>>)
        m.get.number = [](const void* d, void* s) {
          return static_cast<double>(static_cast<C*>(self(s))->*(*static_cast<M C::* const*>(d)));
        };
      if constexpr (!std::is_const_v<M>) {
        m.set.data = data;
        m.set.fast = [](const void* d, void* s, ArgSource& in) {
          // The assigned value is read as argument 0 of 1 with no defaults. The final true marks
          // it as a member, so a failed conversion is reported without the "argument 1: " prefix.
          static_cast<C*>(self(s))->*(*static_cast<M C::* const*>(d)) = FastArg<M>(in, 0, {}, 1, true);
        };
      }
    }
    return *this;
  }

  // A read-write property; pass nullptr as the setter for a read-only one.
  template <class G, class S>
  Class& property(std::string name, G getter, S setter, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Property);
    using R = std::invoke_result_t<G, T&>;
    // R keeps the getter's reference, so a getter returning a non-const reference to a container
    // gives a live view, while one returning by value gives a converted copy.
    m.type = Convert<Bare<R>>::type();
    m.get = [getter](void* s, const Owner& o) -> Value { return ResultToValue<R>(std::invoke(getter, *self(s)), o); };
    if constexpr (!std::is_null_pointer_v<S>) m.set = makeSetter(setter);
    return *this;
  }
  template <class G>
  Class& readonly(std::string name, G getter, std::string description) {
    return property(std::move(name), getter, nullptr, std::move(description));
  }
  template <class S>
  Class& writeonly(std::string name, S setter, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Property);
    using V = Bare<std::tuple_element_t<1, typename MethodSignature<S>::Args>>;
    // The value type is taken from the setter's second parameter, as element 0 of its list is the
    // class reference.
    m.type = Convert<V>::type();
    m.set = makeSetter(setter);
    return *this;
  }

  // An instance method: a member function or a callable whose first parameter is T&.
  // Calling it again with the same name adds an overload.
  template <class F>
  Class& method(std::string name, F f, std::string description, std::vector<Value> defaults = {}) {
    using Sig = MethodSignature<F>;
    using Args = typename Sig::Args;
    // Args begins with the class reference, which comes from self and not from the script, so it
    // is left out of the count and skipped by the I + 1 below.
    constexpr size_t count = std::tuple_size_v<Args> - 1;
    Overload o;
    o.params = ParamTypes<Args, 1>(std::make_index_sequence<count>{});
    o.result = resultType<typename Sig::Result>();
    // Must come before invoke and fastFunction are built, as both take their own copy of
    // o.defaults.
    o.defaults = std::move(defaults);
    o.description = description;
    o.invoke = [f, defs = o.defaults](void* s, std::span<const Value> args) -> Value {
      // With 3 parameters and 1 default, 2 or 3 arguments pass. If the third is missing, ArgAt
      // computes 2 - (3 - 1) = 0 and converts defaults[0].
      CheckArgCount(args.size(), count, defs.size());
      return [&]<size_t... I>(std::index_sequence<I...>) -> Value {
        return invokeWith<typename Sig::Result>(
            [&]() -> decltype(auto) {
              return std::invoke(f, *self(s), ArgAt<std::tuple_element_t<I + 1, Args>>(args, defs, I, count)...);
            });
      }(std::make_index_sequence<count>{});
    };
    // A result that would need an owner gets no fast thunk and leaves only invoke. The thunk and
    // its data must be made with the same F, because fastMethod casts the pointer back to
    // FastFunction<F> unchecked.
    if constexpr (kFastResult<typename Sig::Result>) {
      o.fast = &fastMethod<F>;
      o.fastFunction = std::make_shared<const FastFunction<F>>(FastFunction<F>{f, o.defaults});
    }
    addOverload(std::move(name), std::move(description), MemberKind::Method, false, std::move(o));
    return *this;
  }

  // Names the parameters of the method or constructor registered just before, for the
  // API listing. One name per parameter: a short list would leave the rest named by type.
  Class& names(std::initializer_list<const char*> paramNames) {
    // last_.index picks the overload within its member; a constructor is simply the newest one in
    // the list. Neither is set on a fresh or extended builder, which makes the call throw.
    Overload* o = last_.member        ? &last_.member->overloads[last_.index]
                  : last_.constructor ? &info_->constructors.back()
                                      : nullptr;
    if (!o) throw InvalidOperationException("names given before any method of '" + info_->fullName + "'");
    if (paramNames.size() != o->params.size())
      throw InvalidOperationException(std::to_string(paramNames.size()) + " names for " +
                                      std::to_string(o->params.size()) + " parameters of '" + info_->fullName + "." +
                                      (last_.member ? last_.member->name : "constructor") + "'");
    o->paramNames.assign(paramNames.begin(), paramNames.end());
    return *this;
  }

  template <class F>
  Class& staticMethod(std::string name, F f, std::string description, std::vector<Value> defaults = {}) {
    using Sig = Signature<std::decay_t<F>>;
    using Args = typename Sig::Args;
    // A static callable has no class parameter, so its whole list counts and the indices start at
    // 0. The instance pointer handed to invoke is ignored.
    constexpr size_t count = std::tuple_size_v<Args>;
    Overload o;
    o.params = ParamTypes<Args, 0>(std::make_index_sequence<count>{});
    o.result = resultType<typename Sig::Result>();
    o.defaults = std::move(defaults);
    o.description = description;
    o.invoke = [f, defs = o.defaults](void*, std::span<const Value> args) -> Value {
      CheckArgCount(args.size(), count, defs.size());
      return [&]<size_t... I>(std::index_sequence<I...>) -> Value {
        return invokeWith<typename Sig::Result>(
            [&]() -> decltype(auto) { return f(ArgAt<std::tuple_element_t<I, Args>>(args, defs, I, count)...); });
      }(std::make_index_sequence<count>{});
    };
    if constexpr (kFastResult<typename Sig::Result>) {
      o.fast = &fastStatic<F>;
      o.fastFunction = std::make_shared<const FastFunction<F>>(FastFunction<F>{f, o.defaults});
    }
    addOverload(std::move(name), std::move(description), MemberKind::Method, true, std::move(o));
    return *this;
  }

  template <class M>
  Class& staticField(std::string name, M* ptr, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Field);
    m.isStatic = true;
    m.type = Convert<Bare<M>>::type();
    // Reads through ptr on each call, so the variable must outlive the registration. The owner is
    // empty because no object holds a static.
    m.get = [ptr](void*, const Owner&) -> Value { return ResultToValue<M&>(*ptr, Owner{}); };
    if constexpr (!std::is_const_v<M>) m.set = [ptr](void*, const Value& v) { *ptr = MemberValue<M>(v); };
    return *this;
  }

  template <class G, class S>
  Class& staticProperty(std::string name, G getter, S setter, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Property);
    m.isStatic = true;
    using R = std::invoke_result_t<G>;
    m.type = Convert<Bare<R>>::type();
    m.get = [getter](void*, const Owner&) -> Value { return ResultToValue<R>(getter(), Owner{}); };
    if constexpr (!std::is_null_pointer_v<S>) {
      using V = Bare<std::tuple_element_t<0, typename Signature<std::decay_t<S>>::Args>>;
      // The setter takes only the value, so its type is element 0 here, unlike the instance
      // setters, where it is element 1.
      m.set = [setter](void*, const Value& v) { setter(MemberValue<V>(v)); };
    }
    return *this;
  }

  template <class V>
  Class& constant(std::string name, V value, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Field);
    m.isStatic = true;
    m.type = Convert<Bare<V>>::type();
    // The value is captured by copy and no setter is added, so scripts see a fixed static field.
    m.get = [value](void*, const Owner&) -> Value { return Convert<Bare<V>>::to(value); };
    return *this;
  }

  // Construction from script: T(args...) for records and value types.
  template <class... A>
  Class& constructor(std::string description, std::vector<Value> defaults = {}) {
    // Wraps make() in a lambda and hands it to the factory overload below. That overload refuses
    // anything convertible to std::string, so constructor<>("text") is read as a description and
    // not as a factory.
    return constructor([](A... a) { return make(std::forward<A>(a)...); }, std::move(description), std::move(defaults));
  }
  // Construction through a factory returning T, shared_ptr<T> or T*.
  template <class F>
    requires(!std::is_convertible_v<F, std::string>)
  Class& constructor(F factory, std::string description, std::vector<Value> defaults = {}) {
    using Sig = Signature<std::decay_t<F>>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args>;
    Overload o;
    o.params = ParamTypes<Args, 0>(std::make_index_sequence<count>{});
    o.result = Convert<Bare<typename Sig::Result>>::type();
    o.defaults = std::move(defaults);
    o.description = std::move(description);
    o.invoke = [factory, defs = o.defaults](void*, std::span<const Value> args) -> Value {
      CheckArgCount(args.size(), count, defs.size());
      return [&]<size_t... I>(std::index_sequence<I...>) -> Value {
        return Convert<Bare<typename Sig::Result>>::to(
            factory(ArgAt<std::tuple_element_t<I, Args>>(args, defs, I, count)...));
      }(std::make_index_sequence<count>{});
    };
    // fastStatic serves constructors too, since it ignores the instance pointer and a factory
    // needs none.
    o.fast = &fastStatic<F>;
    o.fastFunction = std::make_shared<const FastFunction<F>>(FastFunction<F>{factory, o.defaults});
    if constexpr (IsValueType<T> && std::is_same_v<Bare<typename Sig::Result>, T> &&
                  AllFloating<Args, 0>(std::make_index_sequence<count>{})) {
      // Builds the value in place from plain doubles, one per parameter, without Value or
      // ArgSource. out must be raw storage with the size and alignment of T, since placement new
      // does not destroy what was there. A constructor without parameters never gets this, as
      // AllFloating is false for an empty list.
      o.fromNumbers = [](const void* data, const double* v, void* out) {
        const auto& d = *static_cast<const FastFunction<F>*>(data);
        [&]<size_t... I>(std::index_sequence<I...>) {
          ::new (out) T(d.f(static_cast<Bare<std::tuple_element_t<I, Args>>>(v[I])...));
        }(std::make_index_sequence<count>{});
      };
    }
    info_->constructors.push_back(std::move(o));
    // Clears the member pointer, which names() tests first; otherwise the names would go to an
    // earlier method.
    last_ = {nullptr, 0, true};
    return *this;
  }

  // Marks the member registered last as one Instantiate leaves alone.
  Class& notCopied() {
    // Acts on the last entry of members. An added overload makes no new entry, so after one this
    // still marks whichever member was added last. Without members it does nothing.
    if (!info_->members.empty()) info_->members.back().copied = false;
    return *this;
  }

  ClassInfo* info() const { return info_; }

 private:
  // Used by Extend(): attaches to the record without touching its name, description or kind and
  // without publishing it again.
  explicit Class(ClassInfo* info) : info_(info) {}

  // Value types are returned by value, other classes in a shared_ptr.
  template <class... A>
  static auto make(A&&... a) {
    // Aggregates are braced: clang 14 has no parenthesised aggregate initialisation.
    if constexpr (IsValueType<T>) {
      if constexpr (std::is_constructible_v<T, A...>)
        return T(std::forward<A>(a)...);
      else
        return T{std::forward<A>(a)...};
    } else if constexpr (std::is_constructible_v<T, A...>) {
      return std::make_shared<T>(std::forward<A>(a)...);
    } else {
      // make_shared initialises with parentheses, so the aggregate is first built with braces and
      // then moved or copied into the shared object.
      return std::make_shared<T>(T{std::forward<A>(a)...});
    }
  }

  template <class R>
  static const TypeRef* resultType() {
    // A null result type stands for void; invokeWith correspondingly returns Nil.
    if constexpr (std::is_void_v<R>) return nullptr;
    else return Convert<Bare<R>>::type();
  }

  template <class R, class Call>
  static Value invokeWith(Call&& call) {
    if constexpr (std::is_void_v<R>) {
      call();
      return Nil{};
    } else {
      return Convert<Bare<R>>::to(call());
    }
  }

  // Calls a method without building a vector of Values. call forwards the converted arguments and
  // writes a non-void result to the sink; for void nothing is written to out.
  template <class F>
  static void fastMethod(const void* data, void* s, ArgSource& in, ResultSink& out) {
    using Sig = MethodSignature<F>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args> - 1;
    const auto& d = *static_cast<const FastFunction<F>*>(data);
    auto call = [&](auto&&... a) {
      if constexpr (std::is_void_v<typename Sig::Result>)
        std::invoke(d.f, *self(s), std::forward<decltype(a)>(a)...);
      else
        FastResult<typename Sig::Result>(out, std::invoke(d.f, *self(s), std::forward<decltype(a)>(a)...));
    };
    [&]<size_t... I>(std::index_sequence<I...> indices) {
      if constexpr (AllFloating<Args, 1>(indices)) {
        double v[count];
        // All-floating parameter lists are read in one go, but only if every argument was given.
        // With defaults to fill in, or when numbers() returns false, control falls through to
        // reading them one by one.
        if (in.count() == static_cast<int>(count) && in.numbers(v))
          return call(static_cast<Bare<std::tuple_element_t<I + 1, Args>>>(v[I])...);
      }
      call(FastArg<std::tuple_element_t<I + 1, Args>>(in, I, d.defaults, count)...);
    }(std::make_index_sequence<count>{});
  }

  template <class F>
  static void fastStatic(const void* data, void*, ArgSource& in, ResultSink& out) {
    using Sig = Signature<std::decay_t<F>>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args>;
    const auto& d = *static_cast<const FastFunction<F>*>(data);
    auto call = [&](auto&&... a) {
      if constexpr (std::is_void_v<typename Sig::Result>)
        d.f(std::forward<decltype(a)>(a)...);
      else
        FastResult<typename Sig::Result>(out, d.f(std::forward<decltype(a)>(a)...));
    };
    [&]<size_t... I>(std::index_sequence<I...> indices) {
      if constexpr (AllFloating<Args, 0>(indices)) {
        double v[count];
        if (in.count() == static_cast<int>(count) && in.numbers(v))
          return call(static_cast<Bare<std::tuple_element_t<I, Args>>>(v[I])...);
      }
      // FastArg reads each argument by its type and leaves defaults and errors to SlowArg.
      call(FastArg<std::tuple_element_t<I, Args>>(in, I, d.defaults, count)...);
    }(std::make_index_sequence<count>{});
  }

  template <class S>
  static Setter makeSetter(S setter) {
    using V = Bare<std::tuple_element_t<1, typename MethodSignature<S>::Args>>;
    // The value is converted before the setter runs, so a failed conversion leaves the object
    // unchanged.
    return [setter](void* s, const Value& v) { std::invoke(setter, *self(s), MemberValue<V>(v)); };
  }

  Member& add(std::string name, std::string description, MemberKind kind) {
    // The name alone is compared, so a field, a property and a method cannot share one, nor can a
    // static and an instance method.
    for (Member& m : info_->members)
      if (m.name == name) throw InvalidOperationException("member '" + name + "' of '" + info_->fullName + "' is registered twice");
    Member& m = info_->members.emplace_back();
    m.name = std::move(name);
    m.description = std::move(description);
    m.kind = kind;
    m.owner = info_;
    return m;
  }

  void addOverload(std::string name, std::string description, MemberKind kind, bool isStatic, Overload o) {
    // Only a method of the same name and the same staticness takes another overload, as the two
    // Range functions of Random do. Any other clash reaches add(), which throws.
    for (Member& m : info_->members)
      if (m.name == name && m.kind == MemberKind::Method && m.isStatic == isStatic) {
        m.overloads.push_back(std::move(o));
        last_ = {&m, m.overloads.size() - 1, false};
        return;
      }
    Member& m = add(std::move(name), std::move(description), kind);
    m.isStatic = isStatic;
    m.overloads.push_back(std::move(o));
    last_ = {&m, m.overloads.size() - 1, false};
  }

  // Where names() writes: a set member means a method overload, the constructor flag means the
  // newest constructor.
  struct LastOverload {
    Member* member = nullptr;
    size_t index = 0;
    bool constructor = false;
  } last_;

  // Not owned: the builder is usually a temporary, and the record stays after it is gone.
  ClassInfo* info_;
};

// A class with only static members ("Engine.Time", "Reelwick.Util").
struct StaticClass {};

// Collects an enum's names and numbers in its EnumInfo, published on construction and filled by
// the value() calls after it.
template <class E>
class Enum {
 public:
  explicit Enum(std::string fullName, std::string description = {}) : info_(enumOf<E>()) {
    info_->fullName = std::move(fullName);
    info_->description = std::move(description);
    Registry::instance().publish(info_);
  }
  Enum& value(std::string name, E v) {
    // Entries keep the order of the calls and are not checked for duplicates, so two names may
    // share a number.
    info_->values.emplace_back(std::move(name), static_cast<int64_t>(v));
    return *this;
  }

 private:
  EnumInfo* info_;
};

}  // namespace engine::reflect
