"""What every host of the engine must have done by its first frame, checked
the same way for devozore.exe and for the test host: the engine got the data
paths, the top-level window is visible with the given class and title, the
view fills its client area, and the five plug-ins were registered in order."""

PLUGINS = ['FilePickerPlugin', 'PermissionsPlugin', 'SharePlugin', 'TrayPlugin',
           'LinkOpenerPlugin']


def check_started_up(test, session, hello, window_class, title):
    """Waits for the first frame and checks the start-up events of `session`
    (`hello` is its "hello" event) with the assertions of `test`. Returns the
    "window" event, for checks of the caller's own."""
    test.assertEqual((hello['assets'], hello['icu'], hello['aot'], hello['entrypoint']),
                     ('data\\ui_assets', 'data\\icudtl.dat', 'data\\app.so', ''))
    session.wait_for('first-frame')
    window = session.window()
    test.assertTrue(window['visible'])
    test.assertEqual((window['class'], window['title']), (window_class, title))
    test.assertEqual((hello['width'], hello['height']),
                     (window['client_width'], window['client_height']))
    test.assertEqual([e['name'] for e in session.events('registrar')], PLUGINS)
    test.assertEqual([(e['name'], e['registrar']) for e in session.events('plugin')],
                     [(name, name) for name in PLUGINS])
    return window
