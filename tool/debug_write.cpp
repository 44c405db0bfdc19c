// The write walk: describes a debugging-information store to a printer
// through a table of output callbacks, in postfix order, so that every type
// is described before it is used.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/support.h"
#include "tool/debug_store_internal.h"
#include "tool/debug_write.h"
#include "tool/vistrak.h"

namespace {
// Limits that keep hostile input from recursing without end: types nested
// deeper than this, blocks nested deeper, and the callbacks one name may
// cost (a type graph can share parts so that writing it out doubles with
// every level).
constexpr unsigned MAX_WRITE_DEPTH = 1000;
// The outermost block of a function has depth 0, so depth 1000 is still written and depth 1001 is
// refused. Unlike a type that is too deep, which is described as empty so the walk can go on, this
// makes write_block fail and ends the whole walk.
constexpr unsigned MAX_BLOCK_DEPTH = 1000;
// One unit is spent for each type body entered, so 65536 bodies can be written before the budget
// must be refilled. write_name refills it for each name, and write_function again for the return
// type and for each parameter.
constexpr unsigned long WRITE_BUDGET = 1ul << 16;
// And the callbacks of a whole walk: real stores need a handful per type,
// far below one per byte of the store.
constexpr unsigned long WALK_BUDGET_BASE = 1ul << 18;
constexpr unsigned MAX_COMPARE_DEPTH = 1000;
constexpr unsigned long COMPARE_BUDGET = 1ul << 16;
// And the comparison steps of a whole walk, for the same reason: many
// definitions of one tag and layout that differ deeper down would each be
// compared with all those before them.
constexpr unsigned long COMPARE_WALK_BUDGET_BASE = 1ul << 20;

// State of one debug_write call. What must survive between calls, such as the mark and the last
// class id, lives in the handle instead.
struct write_state {
  debug_handle *handle;
  const debug_output_ops *ops;
  void *fhandle;
  // Struct and class bodies entered on the current path; a type revisited
  // at the same level has no struct between it and itself, so it would be
  // written forever.
  unsigned struct_level = 0;
  unsigned long budget = 0;
  // Set once by debug_write and only spent after that. When it reaches zero, each further type
  // that would need its body written becomes an empty type, while references to names already
  // written still work.
  unsigned long walk_budget = 0;
  bool budget_reported = false;
  bool circular_reported = false;
  // Refilled by assign_class_id before each candidate, so one costly comparison does not use up
  // the allowance of the next. compare_walk_budget is spent alongside it and is not refilled.
  unsigned long compare_budget = 0;
  unsigned long compare_walk_budget = 0;
};

bool types_equal(write_state &w, debug_type *t1, debug_type *t2);

// These are the kinds for which u.kclass is the union member in use, so check this before reading
// it.
bool is_class_kind(debug_type_kind kind) {
  return kind == DEBUG_KIND_STRUCT || kind == DEBUG_KIND_UNION || kind == DEBUG_KIND_CLASS ||
         kind == DEBUG_KIND_UNION_CLASS;
}

// Both lists end with a null pointer. A missing list is not the same as an empty one: null against
// a list holding only the terminator gives false, matching write_arg_types, which reports -1 for
// the first and 0 for the second.
bool arg_lists_equal(write_state &w, debug_type **a1, debug_type **a2) {
  if (!a1 || !a2) return !a1 && !a2;
  for (; *a1 && *a2; ++a1, ++a2)
    if (!types_equal(w, *a1, *a2)) return false;
  return !*a1 && !*a2;
}

// An untagged definition matches only another untagged one.
bool tags_match(const char *a, const char *b) {
  if (!a || !b) return !a && !b;
  return a[0] == b[0] && strcmp(a, b) == 0;
}

// Compares members in order, with cheap values ahead of the recursive type comparisons to save
// budget. Kind and size are already known to agree, because types_equal checks them before it gets
// here. Anything newly compared here may also go into class_signature, but nothing may go into the
// signature that this function lets differ.
bool classes_equal(write_state &w, debug_class_type *c1, debug_class_type *c2) {
  debug_handle *h = w.handle;
  // Each list must be present on both sides or absent on both. The blocks below rely on this: they
  // test only c1 and then dereference the list of c2 as well.
  if (!c1->fields != !c2->fields || !c1->baseclasses != !c2->baseclasses ||
      !c1->methods != !c2->methods || !c1->vptrbase != !c2->vptrbase)
    return false;
  if (c1->fields) {
    debug_field **f1 = c1->fields, **f2 = c2->fields;
    for (; *f1 && *f2; ++f1, ++f2) {
      debug_field *a = *f1, *b = *f2;
      if (a->name[0] != b->name[0] || a->visibility != b->visibility ||
          a->static_member != b->static_member)
        return false;
      // static_member selects which half of the union is valid, u.s or u.f. Both fields have the
      // same flag by now, so testing one of them covers both.
      if (a->static_member) {
        if (strcmp(a->u.s.physname, b->u.s.physname) != 0) return false;
      } else if (a->u.f.bitpos != b->u.f.bitpos || a->u.f.bitsize != b->u.f.bitsize) {
        return false;
      }
      if (strcmp(a->name, b->name) != 0) return false;
      if (!types_equal(w, debug_get_real_type(h, a->type), debug_get_real_type(h, b->type)))
        return false;
    }
    if (*f1 || *f2) return false;
  }
  if (c1->vptrbase && !types_equal(w, c1->vptrbase, c2->vptrbase)) return false;
  if (c1->baseclasses) {
    debug_baseclass **b1 = c1->baseclasses, **b2 = c2->baseclasses;
    for (; *b1 && *b2; ++b1, ++b2) {
      debug_baseclass *a = *b1, *b = *b2;
      if (a->bitpos != b->bitpos || a->is_virtual != b->is_virtual ||
          a->visibility != b->visibility || !types_equal(w, a->type, b->type))
        return false;
    }
    if (*b1 || *b2) return false;
  }
  if (c1->methods) {
    debug_method **m1 = c1->methods, **m2 = c2->methods;
    for (; *m1 && *m2; ++m1, ++m2) {
      debug_method *a = *m1, *b = *m2;
      if (a->name[0] != b->name[0] || strcmp(a->name, b->name) != 0) return false;
      if (!a->variants != !b->variants) return false;
      if (!a->variants) continue;
      debug_method_variant **v1 = a->variants, **v2 = b->variants;
      for (; *v1 && *v2; ++v1, ++v2) {
        debug_method_variant *x = *v1, *y = *v2;
        // The voffset test also separates static variants from the others, since a static one
        // carries DEBUG_ALL_ONES there.
        if (x->physname[0] != y->physname[0] || x->visibility != y->visibility ||
            x->constp != y->constp || x->volatilep != y->volatilep || x->voffset != y->voffset ||
            !x->context != !y->context || strcmp(x->physname, y->physname) != 0 ||
            !types_equal(w, x->type, y->type) ||
            (x->context && !types_equal(w, x->context, y->context)))
          return false;
      }
      if (*v1 || *v2) return false;
    }
    if (*m1 || *m2) return false;
  }
  return true;
}

// Called only from types_equal, which has already resolved indirect types, matched kind and size,
// and put the pair on compare_list. Calling it directly would lose the protection against types
// that refer to themselves. The plain kinds such as void and int are answered earlier and have no
// case here.
bool types_equal_kind(write_state &w, debug_type *t1, debug_type *t2) {
  debug_handle *h = w.handle;
  switch (t1->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS: {
      debug_class_type *c1 = t1->u.kclass, *c2 = t2->u.kclass;
      if (!c1 || !c2) return !c1 && !c2;
      // Ids above base_id were given during this walk, so a shared one means the definitions were
      // already found equal. With base_id 5, two classes with id 7 are equal at once, while two
      // with id 4 carry a leftover from an earlier walk and are compared in full. Differing ids
      // prove nothing, because a different tag also leads to a different id.
      if (c1->id > h->base_id && c1->id == c2->id) return true;
      return classes_equal(w, c1, c2);
    }
    case DEBUG_KIND_ENUM: {
      debug_enum_type *e1 = t1->u.kenum, *e2 = t2->u.kenum;
      if (!e1 || !e2) return !e1 && !e2;
      const char **n1 = e1->names, **n2 = e2->names;
      if (!n1 || !n2) return !n1 && !n2;
      kob_signed_vma *v1 = e1->values, *v2 = e2->values;
      // Only the names have a terminator, so values must hold at least as many entries as names.
      // Order counts: A=0, B=1 is not equal to B=1, A=0.
      for (; *n1 && *n2; ++n1, ++n2, ++v1, ++v2)
        if ((*n1)[0] != (*n2)[0] || *v1 != *v2 || strcmp(*n1, *n2) != 0) return false;
      return !*n1 && !*n2;
    }
    case DEBUG_KIND_POINTER:
      return types_equal(w, t1->u.kpointer, t2->u.kpointer);
    case DEBUG_KIND_REFERENCE:
      return types_equal(w, t1->u.kreference, t2->u.kreference);
    case DEBUG_KIND_CONST:
      return types_equal(w, t1->u.kconst, t2->u.kconst);
    case DEBUG_KIND_VOLATILE:
      return types_equal(w, t1->u.kvolatile, t2->u.kvolatile);
    case DEBUG_KIND_FUNCTION: {
      debug_function_type *f1 = t1->u.kfunction, *f2 = t2->u.kfunction;
      return f1->varargs == f2->varargs && types_equal(w, f1->return_type, f2->return_type) &&
             arg_lists_equal(w, f1->arg_types, f2->arg_types);
    }
    case DEBUG_KIND_RANGE: {
      debug_range_type *r1 = t1->u.krange, *r2 = t2->u.krange;
      return r1->lower == r2->lower && r1->upper == r2->upper &&
             types_equal(w, r1->type, r2->type);
    }
    case DEBUG_KIND_ARRAY: {
      debug_array_type *a1 = t1->u.karray, *a2 = t2->u.karray;
      return a1->lower == a2->lower && a1->upper == a2->upper && a1->stringp == a2->stringp &&
             types_equal(w, a1->element_type, a2->element_type);
    }
    case DEBUG_KIND_SET:
      return t1->u.kset->bitstringp == t2->u.kset->bitstringp &&
             types_equal(w, t1->u.kset->type, t2->u.kset->type);
    case DEBUG_KIND_OFFSET:
      return types_equal(w, t1->u.koffset->base_type, t2->u.koffset->base_type) &&
             types_equal(w, t1->u.koffset->target_type, t2->u.koffset->target_type);
    case DEBUG_KIND_METHOD: {
      debug_method_type *m1 = t1->u.kmethod, *m2 = t2->u.kmethod;
      return m1->varargs == m2->varargs && types_equal(w, m1->return_type, m2->return_type) &&
             types_equal(w, m1->domain_type, m2->domain_type) &&
             arg_lists_equal(w, m1->arg_types, m2->arg_types);
    }
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      return strcmp(t1->u.knamed->name->name, t2->u.knamed->name->name) == 0 &&
             types_equal(w, t1->u.knamed->type, t2->u.knamed->type);
    default:
      return false;
  }
}

// Structural equality of two types, used to let repeated definitions share a class id. It resolves
// indirect types, takes the cheap answers first, and leaves the rest to types_equal_kind, which
// calls back here for the parts. A false result can also mean that a limit was reached.
bool types_equal(write_state &w, debug_type *t1, debug_type *t2) {
  debug_handle *h = w.handle;
  if (!t1 || !t2) return !t1 && !t2;
  // An indirect type that runs in a circle or ends in an empty slot is equal to nothing, not even
  // to itself, because this comes before the pointer comparison below.
  if (t1->kind == DEBUG_KIND_INDIRECT) {
    t1 = debug_follow_indirect(t1);
    if (!t1 || t1->kind == DEBUG_KIND_INDIRECT) return false;
  }
  if (t2->kind == DEBUG_KIND_INDIRECT) {
    t2 = debug_follow_indirect(t2);
    if (!t2 || t2->kind == DEBUG_KIND_INDIRECT) return false;
  }
  if (t1 == t2) return true;
  // Very deep or very wide comparisons are given up as unequal: the worst
  // outcome is a second class id for the same definition.
  if (h->compare_depth >= MAX_COMPARE_DEPTH || w.compare_budget == 0 ||
      w.compare_walk_budget == 0)
    return false;
  --w.compare_budget;
  --w.compare_walk_budget;
  // A typedef is looked through when the other side is a tag, so a typedef of struct s can equal
  // struct s itself. A typedef against any other kind fails the kind check below.
  if (t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED) {
    ++h->compare_depth;
    bool result = types_equal(w, t1->u.knamed->type, t2);
    --h->compare_depth;
    return result;
  }
  if (t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED) {
    ++h->compare_depth;
    bool result = types_equal(w, t1, t2->u.knamed->type);
    --h->compare_depth;
    return result;
  }
  if (t1->kind != t2->kind || t1->size != t2->size) return false;
  switch (t1->kind) {
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL:
      return true;
    case DEBUG_KIND_INT:
      return t1->u.kint_unsigned == t2->u.kint_unsigned;
    default:
      break;
  }
  // A pair that is already being compared further up is taken as equal, which ends the recursion
  // for types that refer to themselves. For two copies of a struct holding a pointer to itself,
  // the structs lead to the pointers and those lead back to the same two structs, found here. A
  // difference in another member still makes the outer comparison false.
  for (debug_compare_pair *p = h->compare_list; p; p = p->next)
    if (p->t1 == t1 && p->t2 == t2) return true;
  // The list node lives in this stack frame, so it must be unlinked before returning. The list
  // therefore holds only comparisons still in progress, and the assumption of equality ends with
  // them.
  debug_compare_pair pair{h->compare_list, t1, t2};
  h->compare_list = &pair;
  ++h->compare_depth;
  bool result = types_equal_kind(w, t1, t2);
  --h->compare_depth;
  h->compare_list = pair.next;
  return result;
}

// What every definition equal to this one has alike: kind, size, the
// names and places of its members, its bases and its methods.  Only
// definitions with the same signature can be equal, so the comparisons
// stay within them.
std::string class_signature(const char *tag, const debug_type *type) {
  std::string key = tag ? tag : "";
  uint64_t h = 1469598103934665603ull;
  // The result depends on the order of the values mixed in. A collision costs only extra
  // comparisons, since assign_class_id still checks each candidate with types_equal.
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  auto mix_text = [&mix](const char *t) {
    for (; t && *t; ++t) mix(static_cast<unsigned char>(*t));
    // 0x100 lies outside the range of a byte, so it marks the end of a text: "ab" followed by "c"
    // is mixed differently from "a" followed by "bc".
    mix(0x100);
  };
  mix(type->kind);
  mix(type->size);
  const debug_class_type *c = type->u.kclass;
  // Whether the list exists is mixed in separately, because classes_equal treats a missing list
  // and an empty one as different while the loop below sees no members in either.
  mix(!c->fields);
  for (debug_field **f = c->fields; f && *f; ++f) {
    mix_text((*f)->name);
    mix((*f)->visibility);
    mix((*f)->static_member);
    if ((*f)->static_member) {
      mix_text((*f)->u.s.physname);
    } else {
      mix((*f)->u.f.bitpos);
      mix((*f)->u.f.bitsize);
    }
  }
  mix(!c->baseclasses);
  // The types of bases and fields are left out on purpose: a typedef and a tag can compare equal
  // although they are different nodes, and mixing them in could put equal definitions into
  // different buckets.
  for (debug_baseclass **b = c->baseclasses; b && *b; ++b) {
    mix((*b)->bitpos);
    mix((*b)->is_virtual);
    mix((*b)->visibility);
  }
  mix(!c->methods);
  for (debug_method **m = c->methods; m && *m; ++m) mix_text((*m)->name);
  mix(!c->vptrbase);
  key.push_back('\0');
  key.append(reinterpret_cast<const char *>(&h), sizeof h);
  return key;
}

// Gives a definition the id of an equal one already seen in this walk, or else the next new id.
// The class body must exist, which both callers check, because class_signature reads it.
void assign_class_id(write_state &w, const char *tag, debug_type *type) {
  debug_handle *h = w.handle;
  debug_class_type *c = type->u.kclass;
  if (c->id > h->base_id) return;
  std::vector<debug_class_id_entry *> &bucket = h->id_index[class_signature(tag, type)];
  // Candidates are tried from the newest to the oldest. Once the budget for the walk is gone the
  // search stops and the definition gets an id of its own, even if an equal one exists.
  for (auto it = bucket.rbegin(); it != bucket.rend() && w.compare_walk_budget > 0; ++it) {
    debug_class_id_entry *l = *it;
    // The bucket key contains a hash, so sharing a bucket does not prove that tag and kind agree.
    if (l->type->kind != type->kind || !tags_match(l->tag, tag)) continue;
    w.compare_budget = COMPARE_BUDGET;
    if (types_equal(w, l->type, type)) {
      // Only the id is shared. The definition keeps its own mark, so its body is still written
      // out, under the same id. It is not added to the bucket, which thus holds one entry per id.
      c->id = l->type->u.kclass->id;
      return;
    }
  }
  // Incrementing first makes each new id greater than base_id, which is how the rest of the walk
  // recognises it. The value 0 is left for a struct without a body.
  c->id = ++h->class_id;
  debug_class_id_entry *e = debug_new<debug_class_id_entry>(h);
  e->type = type;
  e->tag = tag;
  e->next = h->id_list;
  h->id_list = e;
  bucket.push_back(e);
}

bool write_type(write_state &w, debug_type *type, debug_name *name);

// Writes the members between begin_class_type and end_class_type. Each type goes out just before
// the callback that uses it.
bool write_class_body(write_state &w, debug_type *type) {
  const debug_output_ops *ops = w.ops;
  void *fh = w.fhandle;
  debug_class_type *c = type->u.kclass;
  if (!c) return true;
  if (c->fields) {
    for (debug_field **fp = c->fields; *fp; ++fp) {
      debug_field *f = *fp;
      if (!write_type(w, f->type, nullptr)) return false;
      if (f->static_member) {
        if (!ops->class_static_member(fh, f->name, f->u.s.physname, f->visibility)) return false;
      } else if (!ops->struct_field(fh, f->name, f->u.f.bitpos, f->u.f.bitsize, f->visibility)) {
        return false;
      }
    }
  }
  if (c->baseclasses) {
    for (debug_baseclass **bp = c->baseclasses; *bp; ++bp) {
      debug_baseclass *b = *bp;
      if (!write_type(w, b->type, nullptr)) return false;
      if (!ops->class_baseclass(fh, b->bitpos, b->is_virtual, b->visibility)) return false;
    }
  }
  if (c->methods) {
    for (debug_method **mp = c->methods; *mp; ++mp) {
      debug_method *m = *mp;
      if (!ops->class_begin_method(fh, m->name)) return false;
      if (m->variants) {
        for (debug_method_variant **vp = m->variants; *vp; ++vp) {
          debug_method_variant *v = *vp;
          if (v->context && !write_type(w, v->context, nullptr)) return false;
          if (!write_type(w, v->type, nullptr)) return false;
          // DEBUG_ALL_ONES as the offset marks a static variant, which has its own callback
          // without offset or context.
          if (v->voffset == DEBUG_ALL_ONES) {
            if (!ops->class_static_method_variant(fh, v->physname, v->visibility, v->constp,
                                                  v->volatilep))
              return false;
          } else if (!ops->class_method_variant(fh, v->physname, v->visibility, v->constp,
                                                v->volatilep, v->voffset, v->context != nullptr)) {
            return false;
          }
        }
      }
      if (!ops->class_end_method(fh)) return false;
    }
  }
  return true;
}

// The count tells the printer how many of the types just written are arguments: 2 for two
// arguments, 0 for an empty list, -1 when there is no list.
bool write_arg_types(write_state &w, debug_type **args, int *count) {
  *count = -1;
  if (!args) return true;
  int n = 0;
  for (; args[n]; ++n)
    if (!write_type(w, args[n], nullptr)) return false;
  *count = n;
  return true;
}

// Writes one type without any guard of its own. It must be reached through write_type, which
// handles null, references, circles and limits.
bool write_type_body(write_state &w, debug_type *type, debug_name *name) {
  debug_handle *h = w.handle;
  const debug_output_ops *ops = w.ops;
  void *fh = w.fhandle;
  const char *tag = nullptr;
  // Only a tag object supplies a tag. A struct defined directly under a typedef is written as
  // untagged.
  if (name && type->kind != DEBUG_KIND_NAMED && type->kind != DEBUG_KIND_TAGGED &&
      name->kind == DEBUG_OBJECT_TAG)
    tag = name->name;
  switch (type->kind) {
    case DEBUG_KIND_ILLEGAL:
      debug_error(N_("debug_write_type: illegal type encountered"));
      return false;
    case DEBUG_KIND_INDIRECT: {
      debug_type *target = indirect_target(type);
      if (!target) return ops->empty_type(fh);
      // The name is passed on so that a tag still reaches the struct behind the indirect type.
      return write_type(w, target, name);
    }
    case DEBUG_KIND_VOID:
      return ops->void_type(fh);
    case DEBUG_KIND_INT:
      return ops->int_type(fh, type->size, type->u.kint_unsigned);
    case DEBUG_KIND_FLOAT:
      return ops->float_type(fh, type->size);
    case DEBUG_KIND_COMPLEX:
      return ops->complex_type(fh, type->size);
    case DEBUG_KIND_BOOL:
      return ops->bool_type(fh, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS: {
      debug_class_type *c = type->u.kclass;
      if (c) {
        // The id has to be settled before the mark is tested, because the reference on the next
        // line needs it.
        if (c->id <= h->base_id) assign_class_id(w, tag, type);
        if (c->mark == h->mark) return ops->tagged_type_ref(fh, tag, c->id, type->kind);
        // Marked before the members are written, so a member that leads back to this class
        // produces a reference instead of writing the body again.
        c->mark = h->mark;
      }
      // Types visited inside the body count as being on a new level, which keeps the circle check
      // in write_type from rejecting legitimate recursion through a struct. The decrement below
      // must be reached on failure too, so the code in between collects its result in ok rather
      // than returning.
      ++w.struct_level;
      bool ok;
      if (type->kind == DEBUG_KIND_STRUCT || type->kind == DEBUG_KIND_UNION) {
        ok = ops->begin_struct_type(fh, tag, c ? c->id : 0, type->kind == DEBUG_KIND_STRUCT,
                                    type->size);
        if (ok && c && c->fields) {
          for (debug_field **fp = c->fields; ok && *fp; ++fp) {
            debug_field *f = *fp;
            ok = write_type(w, f->type, nullptr) &&
                 ops->struct_field(fh, f->name, f->u.f.bitpos, f->u.f.bitsize, f->visibility);
          }
        }
        ok = ok && ops->end_struct_type(fh);
      } else {
        debug_type *vptrbase = c ? c->vptrbase : nullptr;
        ok = true;
        // The class holding the virtual table pointer is written ahead of begin_class_type. If it
        // is this class itself, nothing is written and the last argument of the callback says so.
        if (vptrbase && vptrbase != type) ok = write_type(w, vptrbase, nullptr);
        ok = ok && ops->begin_class_type(fh, tag, c ? c->id : 0,
                                         type->kind == DEBUG_KIND_CLASS, type->size,
                                         vptrbase != nullptr, vptrbase == type);
        ok = ok && write_class_body(w, type) && ops->end_class_type(fh);
      }
      --w.struct_level;
      return ok;
    }
    case DEBUG_KIND_ENUM: {
      debug_enum_type *e = type->u.kenum;
      return ops->enum_type(fh, tag, e ? e->names : nullptr, e ? e->values : nullptr);
    }
    case DEBUG_KIND_POINTER:
      return write_type(w, type->u.kpointer, nullptr) && ops->pointer_type(fh);
    case DEBUG_KIND_REFERENCE:
      return write_type(w, type->u.kreference, nullptr) && ops->reference_type(fh);
    case DEBUG_KIND_CONST:
      return write_type(w, type->u.kconst, nullptr) && ops->const_type(fh);
    case DEBUG_KIND_VOLATILE:
      return write_type(w, type->u.kvolatile, nullptr) && ops->volatile_type(fh);
    case DEBUG_KIND_FUNCTION: {
      debug_function_type *f = type->u.kfunction;
      int count;
      return write_type(w, f->return_type, nullptr) && write_arg_types(w, f->arg_types, &count) &&
             ops->function_type(fh, count, f->varargs);
    }
    case DEBUG_KIND_RANGE:
      return write_type(w, type->u.krange->type, nullptr) &&
             ops->range_type(fh, type->u.krange->lower, type->u.krange->upper);
    case DEBUG_KIND_ARRAY: {
      debug_array_type *a = type->u.karray;
      return write_type(w, a->element_type, nullptr) && write_type(w, a->range_type, nullptr) &&
             ops->array_type(fh, a->lower, a->upper, a->stringp);
    }
    case DEBUG_KIND_SET:
      return write_type(w, type->u.kset->type, nullptr) &&
             ops->set_type(fh, type->u.kset->bitstringp);
    case DEBUG_KIND_OFFSET:
      return write_type(w, type->u.koffset->base_type, nullptr) &&
             write_type(w, type->u.koffset->target_type, nullptr) && ops->offset_type(fh);
    case DEBUG_KIND_METHOD: {
      debug_method_type *m = type->u.kmethod;
      int count;
      if (!write_type(w, m->return_type, nullptr) || !write_arg_types(w, m->arg_types, &count))
        return false;
      // The domain type is optional and follows the arguments; the first flag of method_type tells
      // the printer whether it is there.
      if (m->domain_type && !write_type(w, m->domain_type, nullptr)) return false;
      return ops->method_type(fh, m->domain_type != nullptr, count, m->varargs);
    }
    case DEBUG_KIND_NAMED:
      return write_type(w, type->u.knamed->type, nullptr);
    case DEBUG_KIND_TAGGED:
      return write_type(w, type->u.knamed->type, type->u.knamed->name);
  }
  debug_error(N_("debug_write_type: illegal type encountered"));
  return false;
}

// Describes one type to the printer, in full, as a reference or as an empty type. False means that
// something failed, and callers pass it straight up to end the walk. The name is given only when
// that name is being defined.
bool write_type(write_state &w, debug_type *type, debug_name *name) {
  debug_handle *h = w.handle;
  const debug_output_ops *ops = w.ops;
  void *fh = w.fhandle;
  if (!type) return ops->empty_type(fh);

  // A typedef or tag already written in this walk, or a tag used while
  // something else is being defined, is only referred to.
  if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED) {
    debug_name *own = type->u.knamed->name;
    // A tag is spelled out only where its own name is being defined; elsewhere it becomes a
    // reference, even ahead of the definition. A typedef not yet marked is instead written out
    // through its target.
    if (own->mark == h->mark || (type->kind == DEBUG_KIND_TAGGED && own != name)) {
      if (type->kind == DEBUG_KIND_NAMED) return ops->named_type_ref(fh, own->name);
      debug_type *real = debug_get_real_type(h, type);
      if (!real) return ops->empty_type(fh);
      unsigned id = 0;
      if (is_class_kind(real->kind) && real->u.kclass) {
        // A reference may come before the definition, so the id is assigned here. The definition
        // later finds it above base_id and keeps it.
        if (real->u.kclass->id <= h->base_id) assign_class_id(w, own->name, real);
        id = real->u.kclass->id;
      }
      return ops->tagged_type_ref(fh, own->name, id, real->kind);
    }
  }
  // Marked before the body is written, so a use of the same name inside its own definition becomes
  // a reference.
  if (name) name->mark = h->mark;

  // Hostile files can build types that contain themselves without a struct
  // in between, nest without end, or share parts so that writing them out
  // explodes; such a type is described as one that cannot be described.
  if (type->walking == w.struct_level + 1) {
    if (!w.circular_reported) debug_error(N_("debug_write_type: circular type"));
    w.circular_reported = true;
    // An empty type still gives the enclosing callback the one type it expects, so the walk can
    // continue after the message.
    return ops->empty_type(fh);
  }
  if (h->write_depth >= MAX_WRITE_DEPTH || w.budget == 0 || w.walk_budget == 0) {
    if (!w.budget_reported) debug_error(N_("debug_write_type: type too complex"));
    w.budget_reported = true;
    return ops->empty_type(fh);
  }
  --w.budget;
  --w.walk_budget;
  unsigned saved = type->walking;
  // A pointer to itself at level 0 stores 1 and meets 1 again, which is a circle. Reached again
  // through a struct body, the level is 1 and the test looks for 2, so the type is allowed.
  type->walking = w.struct_level + 1;
  ++h->write_depth;
  bool ok = write_type_body(w, type, name);
  --h->write_depth;
  // The old value is restored rather than cleared, because the type may still be in progress on an
  // outer level.
  type->walking = saved;
  return ok;
}

// Reports the line entries that lie before the given address and keeps its place in the handle for
// the next call. With entries at 0x10, 0x14 and 0x20, a call for 0x14 reports the first and a
// later call for 0x20 reports the second. It stops at the first entry not below the address, even
// if lower ones follow.
bool write_lines(write_state &w, kob_vma address) {
  debug_handle *h = w.handle;
  while (h->write_line_chunk) {
    debug_line_chunk *chunk = h->write_line_chunk;
    for (; h->write_line_index < DEBUG_LINE_CHUNK_SIZE; ++h->write_line_index) {
      unsigned i = h->write_line_index;
      // DEBUG_ALL_ONES ends a chunk that is not full; the walk then continues with the next chunk.
      if (chunk->linenos[i] == DEBUG_ALL_ONES) break;
      if (chunk->addrs[i] >= address) return true;
      if (!w.ops->line_number(w.fhandle, chunk->file->filename, chunk->linenos[i],
                              chunk->addrs[i]))
        return false;
    }
    h->write_line_chunk = chunk->next;
    h->write_line_index = 0;
  }
  return true;
}

bool write_name(write_state &w, debug_name *n);

bool write_block(write_state &w, debug_block *block, unsigned depth) {
  if (depth > MAX_BLOCK_DEPTH) {
    debug_error(N_("debug_write_block: blocks nested too deeply"));
    return false;
  }
  // A block without locals is not shown to the printer unless it is the outermost one. Its lines
  // and its children are still written, as if they belonged to the enclosing block.
  bool frame = block->locals || !block->parent;
  if (!write_lines(w, block->start)) return false;
  if (frame && !w.ops->begin_block(w.fhandle, block->start)) return false;
  if (block->locals)
    for (debug_name *n = block->locals->first; n; n = n->next)
      if (!write_name(w, n)) return false;
  for (debug_block *child = block->children; child; child = child->next)
    if (!write_block(w, child, depth + 1)) return false;
  // Lines up to the end of the block must go out before end_block. Those inside child blocks have
  // already been reported by the recursion.
  if (!write_lines(w, block->end)) return false;
  if (frame && !w.ops->end_block(w.fhandle, block->end)) return false;
  return true;
}

bool write_function(write_state &w, const char *name, debug_linkage linkage,
                    debug_function *f) {
  // Lines before the function are flushed first, so that they are not reported inside it. The
  // function must have an outermost block.
  if (!write_lines(w, f->blocks->start)) return false;
  w.budget = WRITE_BUDGET;
  if (!write_type(w, f->return_type, nullptr)) return false;
  if (!w.ops->begin_function(w.fhandle, name, linkage == DEBUG_LINKAGE_GLOBAL)) return false;
  for (debug_parameter *p = f->parameters; p; p = p->next) {
    w.budget = WRITE_BUDGET;
    if (!write_type(w, p->type, nullptr) ||
        !w.ops->function_parameter(w.fhandle, p->name, p->kind, p->value))
      return false;
  }
  if (!write_block(w, f->blocks, 0)) return false;
  return w.ops->end_function(w.fhandle);
}

// Writes one named object, with its type ahead of the callback that declares it. For typedefs and
// tags the name itself is passed to write_type, which marks it so that later uses become
// references.
bool write_name(write_state &w, debug_name *n) {
  const debug_output_ops *ops = w.ops;
  void *fh = w.fhandle;
  w.budget = WRITE_BUDGET;
  switch (n->kind) {
    case DEBUG_OBJECT_TYPE:
      return write_type(w, n->u.type, n) && ops->typedef_decl(fh, n->name);
    case DEBUG_OBJECT_TAG:
      return write_type(w, n->u.type, n) && ops->tag_decl(fh, n->name);
    case DEBUG_OBJECT_VARIABLE:
      return write_type(w, n->u.variable->type, nullptr) &&
             ops->variable(fh, n->name, n->u.variable->kind, n->u.variable->value);
    case DEBUG_OBJECT_FUNCTION:
      return write_function(w, n->name, n->linkage, n->u.function);
    case DEBUG_OBJECT_INT_CONSTANT:
      return ops->int_constant(fh, n->name, n->u.int_constant);
    case DEBUG_OBJECT_FLOAT_CONSTANT:
      return ops->float_constant(fh, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return write_type(w, n->u.typed_constant->type, nullptr) &&
             ops->typed_constant(fh, n->name, n->u.typed_constant->value);
  }
  return false;
}
}  // namespace

bool debug_write(debug_handle *handle, const debug_output_ops *ops, void *fhandle) {
  write_state w{handle, ops, fhandle};
  w.walk_budget = WALK_BUDGET_BASE + handle->arena_bytes;
  w.compare_walk_budget = COMPARE_WALK_BUDGET_BASE + handle->arena_bytes;
  // Raising the mark makes the marks left by an earlier walk stale at once, without visiting any
  // type. Raising base_id on the next line does the same for class ids. The mark is not changed
  // between units, so a tag written in one unit is only referred to in later ones.
  ++handle->mark;
  handle->base_id = handle->class_id;
  handle->id_list = nullptr;
  handle->id_index.clear();
  handle->write_depth = 0;
  handle->compare_depth = 0;
  handle->compare_list = nullptr;
  for (debug_unit *u = handle->units; u; u = u->next) {
    handle->write_line_chunk = u->lines;
    handle->write_line_index = 0;
    // The first file is announced by begin_unit, which is why begin_source is skipped for it
    // below. Each unit must have at least one file.
    if (!ops->begin_unit(fhandle, u->files->filename)) return false;
    for (debug_file *f = u->files; f; f = f->next) {
      if (f != u->files && !ops->begin_source(fhandle, f->filename)) return false;
      if (f->globals)
        for (debug_name *n = f->globals->first; n; n = n->next)
          if (!write_name(w, n)) return false;
    }
    // Flushes the lines left after the last function, before the next unit replaces the position.
    if (!write_lines(w, DEBUG_ALL_ONES)) return false;
  }
  return true;
}
