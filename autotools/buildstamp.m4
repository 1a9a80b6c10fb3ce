# buildstamp.m4: BUILDSTAMP_INIT for configure.ac, with automake. It comes
# with buildstamp, in share/aclocal of its prefix, where aclocal finds it
# (ACLOCAL_PATH=<prefix>/share/aclocal for a prefix aclocal does not search).
#
# BUILDSTAMP_INIT([required])
#
# Finds the tool and its Make include, and substitutes both:
#   BUILDSTAMP       the tool (a precious variable: BUILDSTAMP=<path> ./configure)
#   BUILDSTAMP_MK    buildstamp.mk, looked for beside the tool, in its
#                    share/buildstamp, then in /usr/local and /usr (precious too)
#   HAVE_BUILDSTAMP  the automake conditional: true where both are found
#   BUILDSTAMP_UNSTAMPED  defined, in config.h or DEFS, where they are not, so
#                    that the stamp's source gives an unstamped build a stamp
#                    of its own
# With [required], configure stops where they are not found; else it warns
# and the build is unstamped (a tarball built where buildstamp is missing).
#
# serial 1

AC_DEFUN([BUILDSTAMP_INIT],
[AC_ARG_VAR([BUILDSTAMP], [the buildstamp tool])dnl
AC_ARG_VAR([BUILDSTAMP_MK], [buildstamp's Make include, buildstamp.mk])dnl
AC_PATH_PROG([BUILDSTAMP], [buildstamp])
AC_MSG_CHECKING([for buildstamp.mk])
AS_IF([test -n "$BUILDSTAMP" && test -z "$BUILDSTAMP_MK"],
  [buildstamp_prefix=`AS_DIRNAME(["$BUILDSTAMP"])`
   buildstamp_prefix=`AS_DIRNAME(["$buildstamp_prefix"])`
   for buildstamp_mk in "$buildstamp_prefix/share/buildstamp/buildstamp.mk" \
       /usr/local/share/buildstamp/buildstamp.mk /usr/share/buildstamp/buildstamp.mk; do
     AS_IF([test -f "$buildstamp_mk"], [BUILDSTAMP_MK=$buildstamp_mk; break])
   done])
AS_IF([test -n "$BUILDSTAMP" && test -n "$BUILDSTAMP_MK" && test -f "$BUILDSTAMP_MK"],
  [buildstamp_found=yes
   AC_MSG_RESULT([$BUILDSTAMP_MK])],
  [buildstamp_found=no
   AC_MSG_RESULT([no])
   m4_if([$1], [required],
     [AC_MSG_ERROR([buildstamp and its buildstamp.mk are required: install buildstamp, or set BUILDSTAMP and BUILDSTAMP_MK])],
     [AC_MSG_WARN([buildstamp not found: building unstamped])
      AC_DEFINE([BUILDSTAMP_UNSTAMPED], [1],
        [Define where buildstamp is not found: the build is unstamped.])])])
AM_CONDITIONAL([HAVE_BUILDSTAMP], [test "$buildstamp_found" = yes])
])
