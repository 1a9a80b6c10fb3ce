"""buildstamp for SCons: one stamp per build, compiled into each program and
written into its image's name.

Load it as a tool, with toolpath naming this file's directory
(<prefix>/share/buildstamp/scons):

    env = Environment(tools=['default', 'buildstamp'], toolpath=[...])
    stamp = env.BuildstampObject()     # defines const char buildstamp_stamp[]
    app = env.Program('app', ['main.c', stamp])
    env.BuildstampTarget(app, images=['app.hex'])
    env.Alias('install', env.BuildstampInstall(app, '/opt/app/images'))

Settings (construction variables, set before the calls):
    BUILDSTAMP          the tool (default: buildstamp, found on the PATH that
                        SCons was started with)
    BUILDSTAMP_CONFIG   the version.cfg (default: version.cfg)
    BUILDSTAMP_DIR      the stamp directory (default: #build/buildstamp): gen
                        runs there, and each program's set goes into
                        $BUILDSTAMP_DIR/<name>/
and, on the command line, BUILDSTAMP_HOLD=1: gen runs only where its files
are missing or version.cfg changed, so a new minute alone restamps nothing.
"""

import hashlib
import os
import shutil
import subprocess

import SCons.Action
import SCons.Errors
import SCons.Script

# What the tool knows across environments: one gen per stamp directory, and
# each set's name once.
_gens = {}
_sets = {}


def _tool(env):
    named = env.get('BUILDSTAMP')
    if named:
        return named
    return shutil.which('buildstamp')


def _hold():
    value = SCons.Script.ARGUMENTS.get('BUILDSTAMP_HOLD',
                                       os.environ.get('BUILDSTAMP_HOLD', ''))
    return value not in ('', '0')


def _stamp_dir(env):
    return env.Dir(env.subst('$BUILDSTAMP_DIR'))


def _copy(target, source, env):
    shutil.copyfile(source[0].abspath, target[0].abspath)
    return 0


def _run_gen(env, directory, config):
    """gen, in the stamp directory with a copy of version.cfg, as the
    SConstruct is read: once per build, before anything is built. A new stamp
    changes version.h and version.txt, which SCons then sees as the sources
    they are; in the same minute gen leaves both alone and SCons rebuilds
    nothing, at the cost of one process and no node that always builds."""
    os.makedirs(directory, exist_ok=True)
    copy = os.path.join(directory, 'version.cfg')
    with open(config, 'rb') as source:
        wanted = source.read()
    try:
        with open(copy, 'rb') as held:
            changed = held.read() != wanted
    except OSError:
        changed = True
    if changed:
        with open(copy, 'wb') as written:
            written.write(wanted)
    files = [os.path.join(directory, name) for name in ('version.h', 'version.txt')]
    if _hold() and not changed and all(os.path.exists(f) for f in files):
        return
    # In the environment SCons was started in, SOURCE_DATE_EPOCH and TZ among
    # it, not the clean one SCons gives its actions: a reproducible build
    # would get the wall clock.
    result = subprocess.run([env.subst('$BUILDSTAMP'), '-q', '-C', directory, 'gen',
                             'version.h'], env=os.environ, check=False)
    if result.returncode != 0:
        raise SCons.Errors.UserError('buildstamp gen failed in %s' % directory)


def _gen(env):
    """gen's version.h and version.txt, and the stamp's source beside them,
    once per stamp directory."""
    directory = _stamp_dir(env)
    key = directory.abspath
    if key in _gens:
        return _gens[key]
    config = env.File(env.subst('$BUILDSTAMP_CONFIG'))
    # Neither a clean nor a dry run writes anything.
    if not (SCons.Script.GetOption('clean') or SCons.Script.GetOption('no_exec')
            or SCons.Script.GetOption('help')):
        _run_gen(env, directory.abspath, config.srcnode().abspath)
    gen = [directory.File('version.h'), directory.File('version.txt')]
    stamp_source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, 'stamp.c')
    source = env.Command(directory.File('buildstamp_stamp.c'),
                         env.File(os.path.normpath(stamp_source)),
                         SCons.Action.Action(_copy, None))
    # gen's files are no targets of SCons': never cached, never removed before
    # a step; scons -c removes them with the stamp's source.
    env.Clean(source, gen + [directory.File('version.cfg')])
    _gens[key] = (gen, source)
    return _gens[key]


def _keep_option(env):
    """The linker option that keeps the stamp, which nothing else names."""
    symbol = 'buildstamp_stamp'
    if env['PLATFORM'] == 'win32' and env.get('TARGET_ARCH') in ('x86', 'i386'):
        symbol = '_' + symbol
    if env.subst('$LINK').lower().endswith(('link', 'link.exe')):
        return '/INCLUDE:' + symbol
    if env['PLATFORM'] == 'darwin':
        return '-Wl,-u,_' + symbol
    return '-Wl,--undefined=' + symbol


def BuildstampObject(env):
    """The object that defines buildstamp_stamp, to add to a program's
    sources; gen's version.h goes on the environment's include path, and
    the environment's links keep the stamp."""
    gen, source = _gen(env)
    directory = _stamp_dir(env)
    if directory not in env.Flatten(env.get('CPPPATH', [])):
        env.AppendUnique(CPPPATH=[directory])
        env.AppendUnique(LINKFLAGS=[_keep_option(env)])
    # An object for each set of compile flags: environments may differ.
    flags = env.subst('$CC $CCFLAGS $CFLAGS $_CCCOMCOM')
    key = hashlib.md5(flags.encode()).hexdigest()[:8]
    return env.Object(directory.File('buildstamp_stamp-' + key + env.subst('$OBJSUFFIX')),
                      source)


def _extension(path):
    name = os.path.basename(path)
    stem, extension = os.path.splitext(name)
    return extension.lower() if stem and extension not in ('', '.') else ''


def _set_is_whole(directory):
    """Whether the set that the stamp directory's version.txt names is there
    whole: a file of it deleted since makes the step run again."""
    record = os.path.join(directory, '.buildstamp')
    try:
        with open(os.path.join(directory, 'version.txt')) as stamp_file:
            stamp = stamp_file.read()
        with open(record) as record_file:
            names = [line for line in record_file.read().split('\n')
                     if line and not line.startswith('--')]
    except OSError:
        return False
    return bool(names) and all(
        os.path.exists(os.path.join(directory, name))
        for name in names if name.startswith(stamp))


def BuildstampTarget(env, program, images=None, name=None):
    """The image step of a program: once it is linked (and each of images is
    made), $BUILDSTAMP_DIR/<name>/ gets <stamp>.bin of it, <stamp><extension>
    of each image and version.txt naming that set, each looked into for the
    stamp first. Returns the step's node (its version.txt)."""
    program = env.Flatten([program])[0]
    program = program if hasattr(program, 'abspath') else env.File(program)
    images = [env.File(i) if not hasattr(i, 'abspath') else i
              for i in env.Flatten(images or [])]
    if name is None:
        name = os.path.splitext(program.name)[0]
    me = 'BuildstampTarget(%s)' % name
    seen = {'.bin': 'the image itself'}
    for image in images:
        extension = _extension(image.name)
        if not extension:
            raise SCons.Errors.UserError(
                '%s: images %s has no extension to follow the stamp' % (me, image))
        if extension in seen:
            raise SCons.Errors.UserError(
                '%s: images %s and %s would both be <stamp>%s' %
                (me, seen[extension], image, extension))
        seen[extension] = str(image)
    gen, _ = _gen(env)
    directory = _stamp_dir(env)
    set_dir = directory.Dir(name)
    if set_dir.abspath in _sets:
        raise SCons.Errors.UserError(
            '%s: %s makes the set of that name already: give one another name' %
            (me, _sets[set_dir.abspath]))
    _sets[set_dir.abspath] = str(program)
    command = '"$BUILDSTAMP" -q -C "%s" image -- "%s" %s' % (
        directory.abspath, set_dir.abspath,
        ' '.join('"%s"' % f.abspath for f in [program] + images))
    step = env.Command(set_dir.File('version.txt'), [program] + images + [gen[1]],
                       SCons.Action.Action(command, 'buildstamp image $TARGET'))
    env.Precious(step)
    env.NoCache(step)
    env.Clean(step, set_dir)
    if not _set_is_whole(set_dir.abspath):
        env.AlwaysBuild(step)
    return step


def BuildstampInstall(env, program, destination, name=None):
    """An alias that installs the program's set into destination as
    <name>_<stamp>.bin and <name>_<stamp><extension>, through the tool: every
    file looked into, no installed name given other bytes."""
    program = env.Flatten([program])[0]
    program = program if hasattr(program, 'abspath') else env.File(program)
    set_name = os.path.splitext(program.name)[0]
    name = name or set_name
    set_dir = _stamp_dir(env).Dir(set_name)
    if set_dir.abspath not in _sets:
        raise SCons.Errors.UserError(
            'BuildstampInstall(%s): call BuildstampTarget(%s) first' % (name, set_name))
    target = set_dir.File('version.txt')
    alias = env.Alias(
        'buildstamp-install-' + name, [target],
        SCons.Action.Action('"$BUILDSTAMP" install -- "%s" "%s" "%s"' %
                            (set_dir.abspath, env.subst(destination), name),
                            'buildstamp install %s' % name))
    env.AlwaysBuild(alias)
    return alias


def generate(env):
    env.SetDefault(BUILDSTAMP=_tool(env) or 'buildstamp',
                   BUILDSTAMP_CONFIG='version.cfg',
                   BUILDSTAMP_DIR='#build/buildstamp')
    env.AddMethod(BuildstampObject)
    env.AddMethod(BuildstampTarget)
    env.AddMethod(BuildstampInstall)


def exists(env):
    return _tool(env) is not None
